/*
 * Tests that CErrnoException appends the system text for its code, and that CWException narrows
 * its wide message using the current LC_CTYPE locale, retrying the conversion on each call.
 */
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

class CTestWException : public base::CWException
{
public:
    explicit CTestWException(const wchar_t *text) : m_Text(text) {}
    // Returns the stored pointer as it is, which may be null.
    const wchar_t *WideWhat() const noexcept override { return m_Text; }

private:
    const wchar_t *m_Text;
};

} // namespace

TEST(CErrnoException, AppendsTheSystemText)
{
    const base::CErrnoException e("pthread_mutex_lock failed", 22);
    EXPECT_EQ(std::string("pthread_mutex_lock failed (") + std::strerror(22) + ")", e.what());
    // Two calls returning the same pointer shows that the message is built once and kept.
    EXPECT_EQ(e.what(), e.what()) << "built once";
    EXPECT_EQ(22, e.Code());
}

TEST(CWException, NarrowsTheWideMessage)
{
    std::setlocale(LC_CTYPE, "C");
    EXPECT_STREQ("device lost", CTestWException(L"device lost").what());
    // A null wide message gives a null what().
    EXPECT_EQ(nullptr, CTestWException(nullptr).what());

    // The C locale cannot narrow U+00E9; each call tries again.
    const CTestWException accented(L"caf\u00e9");
    EXPECT_STREQ("failed to convert error message buffer", accented.what());
    // Runs only where C.UTF-8 exists, then puts back the C locale so that later tests are
    // unaffected.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_STREQ("caf\xC3\xA9", accented.what());
        std::setlocale(LC_CTYPE, "C");
    }
}
