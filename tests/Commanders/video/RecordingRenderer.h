/*
 * RecordingTexture counts its Create and NewImage calls and keeps a live-texture count in a
 * counter it shares with the renderer, so tests can see textures made, reused and freed.
 * RecordingRenderer appends a Call to its public calls list for Activate, SetCurrentColor and both
 * DrawRect forms, each stamped with the alpha in effect at that moment. Of filters that list by
 * kind. Create must run before use: it lets the base size the drawable, then raises both texture
 * limits to 4096.
 */
#pragma once
// A renderer that draws nothing and records every call the render effect
// makes of it, with textures that record their uploads. The textures take
// power-of-two sizes (the base sizing) so extents below 1 show up.

#include "Commanders/video/RenderBase.h"
#include "Commanders/video/TextureBase.h"

#include <array>
#include <string>
#include <vector>

class RecordingTexture : public TextureBase
{
public:
    // The pointed-to counter must outlive the texture: construction adds one and destruction takes
    // one away, so the counter equals the number of textures still alive.
    explicit RecordingTexture(int *alive) : m_alive(alive) { ++*m_alive; }
    ~RecordingTexture() override { --*m_alive; }
    bool Create(int width, int height, int bits) override
    {
        ++creates;
        // The count goes up before the base sizing runs, so a Create that fails is still counted.
        return TextureBase::Create(width, height, bits);
    }
    void NewImage(char *pixels) override
    {
        ++uploads;
        // Only the pointer is kept, not the bytes, so a test can compare it with the buffer it
        // passed to SetFrame.
        last = pixels;
    }
    int creates = 0;
    int uploads = 0;
    char *last = nullptr;

private:
    int *m_alive;
};

class RecordingRenderer : public RenderBase
{
public:
    struct Call {
        std::string what; // "color", "textured", "coloured", "activate"
        // 28 floats fit the coloured DrawRect (4 corners of x, y, z, r, g, b, a); a textured call
        // fills the first 20 (4 corners of x, y, z, u, v) and leaves the rest zero.
        std::array<float, 28> f{};
        TextureBase *texture = nullptr;
        unsigned char alpha = 0; // current alpha at the call
    };

    explicit RecordingRenderer(bool directAlpha) : m_direct(directAlpha) { m_type = 99; }
    ~RecordingRenderer() override { DeleteBgImage(); }

    TextureBase *AllocateTexture() override
    {
        ++allocations;
        // Each texture decrements the renderer's aliveTextures when destroyed, so the renderer
        // must outlive every texture it hands out.
        auto *t = new RecordingTexture(&aliveTextures);
        TextureInitialize(t);
        return t;
    }
    bool DirectAlphaSupported() override { return m_direct; }
    void Activate() override { calls.push_back({"activate", {}, nullptr, m_color[3]}); }
    void SetCurrentColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a) override
    {
        // The base runs first so that m_color already holds the new colour for any later DrawRect;
        // the recorded alpha is the argument a.
        RenderBase::SetCurrentColor(r, g, b, a);
        Call c{"color", {}, nullptr, a};
        c.f[0] = r;
        c.f[1] = g;
        c.f[2] = b;
        calls.push_back(c);
    }
    void DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2, float v2,
                  float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4, float u4, float v4,
                  TextureBase *texture) override
    {
        Call c{"textured", {x1, y1, z1, u1, v1, x2, y2, z2, u2, v2, x3, y3, z3, u3, v3, x4, y4, z4, u4, v4},
               texture, m_color[3]};
        calls.push_back(c);
    }
    void DrawRect(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2, float z2,
                  float r2, float g2, float b2, float a2, float x3, float y3, float z3, float r3, float g3, float b3,
                  float a3, float x4, float y4, float z4, float r4, float g4, float b4, float a4) override
    {
        Call c{"coloured",
               {x1, y1, z1, r1, g1, b1, a1, x2, y2, z2, r2, g2, b2, a2, x3, y3, z3, r3, g3, b3, a3, x4, y4, z4, r4, g4,
                b4, a4},
               nullptr,
               m_color[3]};
        calls.push_back(c);
    }
    bool Create(int width, int height) override
    {
        RenderBase::Create(width, height);
        // The limits are set after the base Create so they override whatever it chose, and the
        // result is true whatever the base returned.
        m_maxTextureWidth = m_maxTextureHeight = 4096;
        return true;
    }

    // The calls of one kind, in order.
    std::vector<Call> Of(const std::string &what) const
    {
        std::vector<Call> out;
        for (const Call &c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

    std::vector<Call> calls;
    int allocations = 0;
    int aliveTextures = 0;

private:
    bool m_direct;
};
