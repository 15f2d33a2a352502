// The cropping window's crop state: the unit conversions and their
// truncations, the preview rectangle fitted to the frame, the hover and drag
// rules, the arrow and edit limits and the aspect step with its restore point.

#include "ui/sources/CroppingGeometry.h"

#include <gtest/gtest.h>

namespace {

using Shape = CroppingGeometry::Shape;

// Builds a geometry the way a picture arrives. The rectangle is fitted first, so the scales are
// reset. The stored crop is set next, and only then does takePictureSize convert that stored crop
// into source and preview pixels.
CroppingGeometry withPicture(int width, int height, const CropSides &stored)
{
    CroppingGeometry g;
    g.fitPreviewRect(width, height);
    g.setStored(stored);
    g.takePictureSize(width, height);
    return g;
}

TEST(CroppingGeometry, ConversionTable)
{
    // Each row gives a stored value v, the picture's pixels along that axis, and the stored range
    // for the axis (5400 for heights, 9600 for widths). It then gives the expected source pixels
    // and the stored value they convert back to. Both ways truncate, so 1000 of 480 gives 1000 x
    // 480 / 5400 = 88.9 -> 88, and back 88 x 5400 / 480 = 990.
    struct Case { const char *name; int v; int size; int units; int toSource; int back; };
    const Case cases[] = {
        {"height on the grid", 1000, 1080, 5400, 200, 1000},
        {"height off the grid shrinks", 1001, 1080, 5400, 200, 1000},
        {"width off the grid shrinks", 1003, 1920, 9600, 200, 1000},
        {"odd height", 1000, 480, 5400, 88, 990},
        {"odd width", 1000, 640, 9600, 66, 990},
        {"below one pixel", 4, 480, 5400, 0, 0},
        {"no picture: factor 1", 1234, 0, 5400, 1234, 1234},
        {"large four-digit value", 9999, 4320, 5400, 7999, 9998},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A size of 0 converts at factor 1, so without a picture the value passes through
        // unchanged both ways.
        const int source = CroppingGeometry::storedToSource(c.v, c.size, c.units);
        EXPECT_EQ(source, c.toSource);
        // The round trip starts from the converted pixels, not from v, so 9999 of 4320 goes 7999.2
        // -> 7999 -> 9998.75 -> 9998.
        EXPECT_EQ(CroppingGeometry::sourceToStored(source, c.size, c.units), c.back);
    }
    // Preview and source meet with +0.55 before truncation.
    EXPECT_EQ(CroppingGeometry::previewToSource(3, 1.5f), 5);    // 4.5 + 0.55
    EXPECT_EQ(CroppingGeometry::previewToSource(3, 1.1f), 3);    // 3.3 + 0.55
    EXPECT_EQ(CroppingGeometry::sourceToPreview(9, 2.f), 5);     // 4.5 + 0.55
    EXPECT_EQ(CroppingGeometry::sourceToPreview(7, 2.f), 4);     // 3.5 + 0.55
}

TEST(CroppingGeometry, StoredCropRoundTrip)
{
    {
        SCOPED_TRACE("no picture: SAVE returns the stored values unchanged");
        CroppingGeometry g;
        g.setStored({7, 8, 9, 10});
        // Without a picture the source crop holds the stored values themselves.
        EXPECT_EQ(g.sourceCrop(), (CropSides{7, 8, 9, 10}));
        EXPECT_EQ(g.storedResult(), (CropSides{7, 8, 9, 10}));
    }
    {
        SCOPED_TRACE("a picture converts to pixels and back, off-grid values shrink");
        CroppingGeometry g = withPicture(1920, 1080, {1001, 1003, 50, 0});
        // Top 1001 x 1080 / 5400 = 200.2 and right 1003 x 1920 / 9600 = 200.6 both truncate to
        // 200; left 50 x 0.2 = 10 exactly.
        EXPECT_EQ(g.sourceCrop(), (CropSides{200, 200, 10, 0}));
        // Back at five units per pixel, 200 gives 1000 on both axes, so the off-grid remainders
        // are lost while left returns to 50.
        EXPECT_EQ(g.storedResult(), (CropSides{1000, 1000, 50, 0}));
        // 480 x 270 preview of 1920 x 1080: four source pixels per preview pixel.
        EXPECT_EQ(g.previewCrop(), (CropSides{50, 50, 3, 0}));
        // Right after the picture comes, the painted crop and the accepted restore point both
        // match the fresh crop.
        EXPECT_EQ(g.paintedCrop(), g.previewCrop());
        EXPECT_EQ(g.acceptedCrop(), g.sourceCrop());
    }
}

TEST(CroppingGeometry, FitPreviewRectTable)
{
    // The default preview area. A 1920 x 1080 picture is letterboxed to 480 x 270 at y 83 + (360 -
    // 270) / 2 = 128. A 720 x 1280 picture gets width 360 x 720 / 1280 = 202.5 -> 202 at x 45 +
    // (480 - 202) / 2 = 184.
    const QRect whole(45, 83, 480, 360);
    struct Case { const char *name; int w; int h; bool changed; QRect rect; };
    const Case cases[] = {
        {"wider than 4:3 takes the full width", 1920, 1080, true, QRect(45, 128, 480, 270)},
        {"taller takes the full height", 720, 1280, true, QRect(184, 83, 202, 360)},
        {"exactly 4:3 fills the area", 640, 480, false, whole},
        {"zero width", 0, 480, false, whole},
        {"zero height", 640, 0, false, whole},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CroppingGeometry g;
        // The return says whether the rectangle changed; a 4:3 picture or a zero size leaves the
        // whole area, which a new geometry already has.
        EXPECT_EQ(g.fitPreviewRect(c.w, c.h), c.changed);
        EXPECT_EQ(g.previewRect(), c.rect);
    }

    SCOPED_TRACE("the same size twice keeps the rectangle and the scales");
    CroppingGeometry g = withPicture(1920, 1080, {});
    // 1920 source pixels over 480 preview pixels.
    EXPECT_FLOAT_EQ(g.scaleX(), 4.f);
    EXPECT_FALSE(g.fitPreviewRect(1920, 1080));
    EXPECT_FLOAT_EQ(g.scaleX(), 4.f);
    EXPECT_FLOAT_EQ(g.scaleY(), 4.f);
    // A new ratio resets the scales, so the next picture recomputes them.
    EXPECT_TRUE(g.fitPreviewRect(720, 1280));
    EXPECT_EQ(g.scaleX(), 0.f);
    EXPECT_EQ(g.scaleY(), 0.f);
}

// In the cases below, takePictureSize returns true exactly when it reconverted the stored crop,
// and the scales are recomputed only after fitPreviewRect reset them.
TEST(CroppingGeometry, PictureSizeRecomputesOnlyWhenScalesAreReset)
{
    CroppingGeometry g;
    g.fitPreviewRect(1920, 1080);
    g.setStored({1000, 1000, 0, 0});
    // The first picture after a fitted rectangle finds the scales reset and converts the stored
    // crop: 1000 x 1080 / 5400 = 200.
    EXPECT_TRUE(g.takePictureSize(1920, 1080));
    EXPECT_EQ(g.sourceCrop(), (CropSides{200, 200, 0, 0}));

    // Steady feed: nothing is recomputed, a typed value survives.
    g.editValue(CroppingGeometry::EditTop, 120);
    // Same size with the scales set: false, and the typed 120 is not overwritten by a
    // reconversion.
    EXPECT_FALSE(g.takePictureSize(1920, 1080));
    EXPECT_EQ(g.sourceCrop().top, 120);

    // A new frame ratio and picture size: the stored crop replaces the typing.
    ASSERT_TRUE(g.fitPreviewRect(1080, 1920));
    EXPECT_TRUE(g.takePictureSize(1080, 1920));
    // The upright picture converts along swapped sizes: top 1000 x 1920 / 5400 = 355.5 -> 355,
    // right 1000 x 1080 / 9600 = 112.5 -> 112.
    EXPECT_EQ(g.sourceCrop(), (CropSides{355, 112, 0, 0}));

    // The same picture size after the rectangle changed keeps the source crop
    // but recomputes the scales and preview crop.
    g.editValue(CroppingGeometry::EditTop, 100);
    ASSERT_TRUE(g.fitPreviewRect(1920, 1080));
    EXPECT_FALSE(g.takePictureSize(1080, 1920));
    EXPECT_EQ(g.sourceCrop().top, 100);
    // The rectangle was fitted for 1920 x 1080, so it is 270 high, while the picture is 1920 high,
    // giving a vertical scale of 1920 / 270.
    EXPECT_FLOAT_EQ(g.scaleY(), 1920.f / 270.f);
}

// 480 x 360 fills the preview area at one source pixel per preview pixel.
// Source crop {40, 60, 50, 36} (15 stored units per pixel in height, 20 in
// width): kept edges L 95, R 465, T 123, B 407.
CroppingGeometry hoverWorld()
{
    return withPicture(480, 360, {600, 1200, 1000, 540});
}

TEST(CroppingGeometry, HoverTable)
{
    const SideFlags none;
    const SideFlags all{true, true, true, true};
    // Each case gives a pointer position, the shape hoverAt returns and the sides it marks. A
    // point up to 9 pixels from an edge, on either side of it, grabs that edge, and one 10 away
    // does not. So (86, 114), 9 left of and 9 above the corner (95, 123), grabs both left and top,
    // while 10 inside the kept part means a move.
    struct Case { const char *name; QPoint at; Shape shape; SideFlags flags; };
    const Case cases[] = {
        {"top-left corner at 9", {86, 114}, Shape::FDiag, {true, false, true, false}},
        {"top-left corner on it", {95, 123}, Shape::FDiag, {true, false, true, false}},
        {"top-left corner at 10", {85, 113}, Shape::Arrow, none},
        {"bottom-left corner", {104, 398}, Shape::BDiag, {true, false, false, true}},
        {"top-right corner", {474, 132}, Shape::BDiag, {false, true, true, false}},
        {"bottom-right corner", {456, 416}, Shape::FDiag, {false, true, false, true}},
        {"left side at 9 inside", {104, 250}, Shape::Hor, {true, false, false, false}},
        {"left side at 9 outside", {86, 250}, Shape::Hor, {true, false, false, false}},
        {"left side at 10 outside", {85, 250}, Shape::Arrow, none},
        {"right side at 9 inside", {456, 250}, Shape::Hor, {false, true, false, false}},
        {"right side at 10 inside", {455, 250}, Shape::All, all},
        {"top side at 9 inside", {250, 132}, Shape::Ver, {false, false, true, false}},
        {"top side at 10 outside", {250, 113}, Shape::Arrow, none},
        {"bottom side at 9 outside", {250, 416}, Shape::Ver, {false, false, false, true}},
        {"bottom side at 10 inside", {250, 397}, Shape::All, all},
        {"inside", {250, 250}, Shape::All, all},
        {"level with the left edge above the kept part", {95, 60}, Shape::Arrow, none},
        {"far away", {10, 10}, Shape::Arrow, none},
    };
    CroppingGeometry g = hoverWorld();
    ASSERT_EQ(g.previewCrop(), (CropSides{40, 60, 50, 36}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g.hoverAt({250, 250}); // a stale flag from the last case must not survive
        // Being on an edge's column is not enough: (95, 60) is 63 above the top edge, so no side
        // is grabbed.
        EXPECT_EQ(g.hoverAt(c.at), c.shape);
        EXPECT_EQ(g.hover(), c.flags);
    }
}

// Hovers, presses and drags; returns whether the aspect step belongs to it.
bool dragFrom(CroppingGeometry &g, QPoint from, QPoint to)
{
    // Hovering first marks the sides, as a mouse move before a press would in the window.
    g.hoverAt(from);
    g.press(from);
    bool aspect = false;
    // dragTo reports through aspect whether a later publish should run the aspect step for this
    // drag.
    g.dragTo(to, &aspect);
    return aspect;
}

TEST(CroppingGeometry, DraggingSidesStopsAtTheLimits)
{
    {
        SCOPED_TRACE("left past the right side stops at the minimum");
        CroppingGeometry g = hoverWorld();
        // The left edge follows the pointer until 30 preview pixels are kept: 480 - 60 - 390 = 30.
        // At scale 1 the source crop is the same.
        EXPECT_TRUE(dragFrom(g, {95, 250}, {600, 250}));
        EXPECT_EQ(g.previewCrop(), (CropSides{40, 60, 390, 36}));
        EXPECT_EQ(g.sourceCrop(), (CropSides{40, 60, 390, 36}));
        g.release();
        EXPECT_FALSE(g.dragging());
    }
    {
        SCOPED_TRACE("left past the preview's edge gives 0");
        CroppingGeometry g = hoverWorld();
        // x 20 lies left of the preview's x 45, so left clamps to 0.
        dragFrom(g, {95, 250}, {20, 250});
        EXPECT_EQ(g.previewCrop().left, 0);
        EXPECT_EQ(g.sourceCrop().left, 0);
    }
    {
        SCOPED_TRACE("top past the bottom side");
        CroppingGeometry g = hoverWorld();
        dragFrom(g, {250, 123}, {250, 500});
        EXPECT_EQ(g.previewCrop().top, 360 - 30 - 36);
    }
    {
        SCOPED_TRACE("a corner takes both sides");
        CroppingGeometry g = hoverWorld();
        // The corner grabbed right and bottom, which follow the pointer's travel of (-65, -107):
        // right 60 + 65, bottom 36 + 107.
        dragFrom(g, {465, 407}, {400, 300});
        EXPECT_EQ(g.previewCrop(), (CropSides{40, 125, 50, 143}));
    }
}

TEST(CroppingGeometry, MovingStopsAtTheEdgesWithoutShrinking)
{
    CroppingGeometry g = hoverWorld();
    g.hoverAt({250, 250});
    g.press({250, 250});
    bool aspect = true;
    // A move shifts all four sides by the travel (-10, -5): left 50 - 10, right 60 + 10, top 40 -
    // 5, bottom 36 + 5. The kept 370 x 284 stays the same.
    EXPECT_TRUE(g.dragTo({240, 245}, &aspect));
    EXPECT_FALSE(aspect);
    EXPECT_EQ(g.previewCrop(), (CropSides{35, 70, 40, 41}));
    EXPECT_EQ(g.sourceCrop(), (CropSides{35, 70, 40, 41}));

    // Past the left edge: nothing moves and nothing shrinks.
    EXPECT_FALSE(g.dragTo({150, 245}, &aspect));
    EXPECT_EQ(g.previewCrop(), (CropSides{35, 70, 40, 41}));

    // The anchor followed the pointer, so travel counts from there.
    EXPECT_TRUE(g.dragTo({150, 215}, &aspect));
    EXPECT_EQ(g.previewCrop(), (CropSides{5, 70, 40, 71}));
    // Another 10 up would make top -5, so the whole step is dropped and dragTo returns false.
    EXPECT_FALSE(g.dragTo({150, 205}, &aspect));
    EXPECT_EQ(g.previewCrop(), (CropSides{5, 70, 40, 71}));

    // Moving never runs the aspect step, even when asked.
    g.setAspect(16, 9);
    g.publish(true, false);
    EXPECT_EQ(g.sourceCrop(), (CropSides{5, 70, 40, 71}));
    EXPECT_EQ(g.paintedCrop(), g.previewCrop());
}

// 480 x 360 without crop, aspect 4:3, restore point taken.
CroppingGeometry aspectWorld()
{
    CroppingGeometry g = withPicture(480, 360, {});
    g.setAspect(4, 3);
    g.applyAspectRatio();
    return g;
}

TEST(CroppingGeometry, AspectStepAfterDrags)
{
    {
        SCOPED_TRACE("corner, larger horizontal travel: the bottom fits the width");
        CroppingGeometry g = aspectWorld();
        // (524, 442) is the last preview pixel; the uncut kept edges lie at x 525 and y 443, so
        // this grabs the bottom-right corner.
        ASSERT_EQ(g.hoverAt({524, 442}), Shape::FDiag);
        g.press({524, 442});
        bool aspect = false;
        // The sides land where the pointer is: right 525 - 424 = 101 and bottom 443 - 432 = 11.
        // The horizontal travel of 100 beats the vertical 10, so the bottom is refitted.
        g.dragTo({424, 432}, &aspect);
        g.publish(aspect, false);
        // Kept width 379; 379 / (4/3) + 0.5 = 284.75.
        EXPECT_EQ(g.sourceCrop(), (CropSides{0, 101, 0, 76}));
        // A height of 284 leaves 360 - 284 = 76 at the bottom, and the painted crop follows the
        // published one.
        EXPECT_EQ(g.paintedCrop(), (CropSides{0, 101, 0, 76}));
        EXPECT_EQ(g.acceptedCrop(), g.sourceCrop());
    }
    {
        SCOPED_TRACE("corner, larger vertical travel: the right fits the height");
        CroppingGeometry g = aspectWorld();
        g.hoverAt({524, 442});
        g.press({524, 442});
        bool aspect = false;
        // Right 525 - 514 = 11 and bottom 443 - 342 = 101; the vertical travel wins, so the right
        // is refitted to the kept height.
        g.dragTo({514, 342}, &aspect);
        // 345.8 truncates to 345, so right becomes 480 - 345 = 135.
        g.publish(aspect, false);
        // Kept height 259; 259 x 4/3 + 0.5 = 345.8.
        EXPECT_EQ(g.sourceCrop(), (CropSides{0, 135, 0, 101}));
    }
    {
        SCOPED_TRACE("one side with the aspect lock");
        CroppingGeometry g = aspectWorld();
        // The right lands at 525 - 504 = 21. The lock fits the height to the kept width 459: 459 x
        // 3/4 + 0.5 = 344.75 -> 344, bottom 16.
        g.publish(dragFrom(g, {524, 250}, {504, 250}), false);
        EXPECT_EQ(g.sourceCrop(), (CropSides{0, 21, 0, 16}));
    }
    {
        SCOPED_TRACE("one side with Shift held");
        CroppingGeometry g = aspectWorld();
        // Shift, the second argument of publish, skips the aspect step even though the drag asked
        // for it.
        g.publish(dragFrom(g, {524, 250}, {504, 250}), true);
        EXPECT_EQ(g.sourceCrop(), (CropSides{0, 21, 0, 0}));
        EXPECT_EQ(g.paintedCrop(), (CropSides{0, 21, 0, 0}));
    }
}

TEST(CroppingGeometry, AspectStepOutOfRangeRestoresTheAcceptedCrop)
{
    CroppingGeometry g = withPicture(480, 360, {});
    g.setAspect(1, 20);
    // The typed left changes the source crop but not the restore point, which stays the uncut crop
    // taken with the picture.
    g.editValue(CroppingGeometry::EditLeft, 100);
    ASSERT_EQ(g.sourceCrop().left, 100);
    // The height fit wants right 380 - 18 = 362, past 480 - 30 - 100.
    g.applyAspectRatio();
    // The fit is out of range, so everything returns to the restore point, the typed left
    // included.
    EXPECT_EQ(g.sourceCrop(), (CropSides{}));
    EXPECT_EQ(g.previewCrop(), (CropSides{}));
    EXPECT_EQ(g.acceptedCrop(), (CropSides{}));

    SCOPED_TRACE("no picture: no aspect step at all");
    CroppingGeometry empty;
    empty.setAspect(4, 3);
    empty.setStored({1, 2, 3, 4});
    // Without a picture there is no size to fit, so the stored crop stays as set.
    empty.applyAspectRatio();
    EXPECT_EQ(empty.sourceCrop(), (CropSides{1, 2, 3, 4}));
}

// 1920 x 1080 in a 480 x 270 preview: four source pixels per preview pixel,
// five stored units per source pixel.
CroppingGeometry arrowWorld(const CropSides &source)
{
    // Stored values are five source pixels' worth on both axes (5400 / 1080 and 9600 / 1920), so
    // each starting crop converts back exactly.
    return withPicture(1920, 1080, {source.top * 5, source.right * 5, source.left * 5, source.bottom * 5});
}

// Maps an arrow id to the side it steps: 3 and 4 top, 5 and 6 right, 7 and 8 left, anything else
// bottom.
int side(const CropSides &c, int id)
{
    switch (id) {
    case 3: case 4: return c.top;
    case 5: case 6: return c.right;
    case 7: case 8: return c.left;
    default: return c.bottom;
    }
}

TEST(CroppingGeometry, ArrowTable)
{
    using G = CroppingGeometry;
    struct Case { const char *name; int id; CropSides start; int expected; };
    // The bottom obeys the 0.55 rule: 957 / 4 + 0.55 = 239.8 stays below 240, while 958 would give
    // 240.05.
    const Case cases[] = {
        // The top may reach its limit (at most, 0.5555): 961 / 4 -> 240.
        {"top up just inside", G::TopUp, {960, 0, 0, 0}, 961},
        {"top up at the limit", G::TopUp, {961, 0, 0, 0}, 961},
        // The others stay below theirs (0.55): 1797 / 4 -> 449 < 450.
        {"right up just inside", G::RightUp, {0, 1796, 0, 0}, 1797},
        {"right up at the limit", G::RightUp, {0, 1797, 0, 0}, 1797},
        {"left up just inside", G::LeftUp, {0, 0, 1796, 0}, 1797},
        {"left up at the limit", G::LeftUp, {0, 0, 1797, 0}, 1797},
        {"bottom up just inside", G::BottomUp, {0, 0, 0, 956}, 957},
        {"bottom up at the limit", G::BottomUp, {0, 0, 0, 957}, 957},
        {"top down", G::TopDown, {1, 0, 0, 0}, 0},
        {"top down at 0", G::TopDown, {0, 0, 0, 0}, 0},
        {"right down", G::RightDown, {0, 1, 0, 0}, 0},
        {"right down at 0", G::RightDown, {0, 0, 0, 0}, 0},
        {"left down", G::LeftDown, {0, 0, 1, 0}, 0},
        {"left down at 0", G::LeftDown, {0, 0, 0, 0}, 0},
        {"bottom down", G::BottomDown, {0, 0, 0, 1}, 0},
        {"bottom down at 0", G::BottomDown, {0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CroppingGeometry g = arrowWorld(c.start);
        ASSERT_EQ(g.sourceCrop(), c.start);
        // Up steps add one source pixel unless the preview side would pass its limit; down steps
        // subtract one and stop at 0.
        g.arrowStep(c.id);
        EXPECT_EQ(side(g.sourceCrop(), c.id), c.expected);
        // The preview side is the source side over 4 with the 0.55 rounding, for example 1797 ->
        // 449.8 -> 449.
        EXPECT_EQ(side(g.previewCrop(), c.id), static_cast<int>(c.expected / 4.f + 0.55f));
    }

    SCOPED_TRACE("another id changes nothing");
    CroppingGeometry g = arrowWorld({1, 2, 3, 4});
    // Ids 11 and 2 lie outside the arrow ids 3 to 10.
    g.arrowStep(11);
    g.arrowStep(2);
    EXPECT_EQ(g.sourceCrop(), (CropSides{1, 2, 3, 4}));
}

TEST(CroppingGeometry, WithoutAPictureEveryIncreaseIsTaken)
{
    CroppingGeometry g;
    // Without a picture nothing is limited: bottom 5399 steps to 5400, 9999 is taken, and
    // storedResult returns the values as they are.
    g.setStored({5000, 9000, 9500, 5399});
    for (int id : {3, 5, 7, 9})
        g.arrowStep(id);
    EXPECT_EQ(g.sourceCrop(), (CropSides{5001, 9001, 9501, 5400}));
    g.editValue(CroppingGeometry::EditBottom, 9999);
    EXPECT_EQ(g.sourceCrop().bottom, 9999);
    EXPECT_EQ(g.storedResult(), (CropSides{5001, 9001, 9501, 9999}));
}

TEST(CroppingGeometry, TypedValues)
{
    using G = CroppingGeometry;
    CroppingGeometry g = arrowWorld({});
    // Keystrokes of "961" in turn.
    for (int v : {9, 96, 961})
        g.editValue(G::EditTop, v);
    EXPECT_EQ(g.sourceCrop().top, 961);
    // 961 / 4 + 0.55 = 240.8 -> 240, the top's limit of 270 - 30.
    EXPECT_EQ(g.previewCrop().top, 240);

    // Past the limit: refused, the kept value stays.
    g.editValue(G::EditTop, 962);
    // 962 would put the preview top at 962 / 4 + 0.5555 = 241.05 -> 241, past 240, so 961 stays.
    EXPECT_EQ(g.sourceCrop().top, 961);
    // 1798 gives 450.05 -> 450, which is not below the right's limit of 450, so right keeps 0;
    // 1797 gives 449.8 and is taken.
    g.editValue(G::EditRight, 1798);
    EXPECT_EQ(g.sourceCrop().right, 0);
    g.editValue(G::EditRight, 1797);
    EXPECT_EQ(g.sourceCrop().right, 1797);

    // An emptied edit reads as 0; a negative value too.
    g.editValue(G::EditTop, 0);
    EXPECT_EQ(g.sourceCrop().top, 0);
    EXPECT_EQ(g.previewCrop().top, 0);
    g.editValue(G::EditRight, -3);
    EXPECT_EQ(g.sourceCrop().right, 0);
}

} // namespace
