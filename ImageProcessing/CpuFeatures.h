#pragma once
// Processor feature tests. The answers are CPUID leaf 1's, read on the first
// call of any test and fixed from then on. Dispatching functions choose between
// a generic and an SSE2 form by SSE2Support(); a few SSE2 forms do the bulk of
// a row with AVX2 where AVX2Support() says so, with the same bytes out.

#ifdef __cplusplus
extern "C" {
#endif

int MMXSupport(void);
int SSESupport(void);
int SSE2Support(void);
int SSE3Support(void);
// AVX2 usable by this process (the processor has it and the system saves its
// registers).
int AVX2Support(void);

// Makes every feature test answer 0 from now on (non-zero), or the processor's
// own answers again (0). Tests use it to run the generic forms; a machine
// without SSE2 gets the same forms without it.
void ForceGenericImageForms(int force);

// Makes AVX2Support() answer 0 from now on (non-zero), or the processor's own
// answer again (0). Tests use it to run the SSE2 forms on an AVX2 machine.
void LimitImageFormsToSse2(int limit);

#ifdef __cplusplus
}
#endif
