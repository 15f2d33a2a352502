/*
 * Tests camera enumeration from a fake dev and sys tree, and the USB model-id string.
 * ListV4L2Cameras gets both roots, opens each video node to query it, and must close each one
 * again. A node is listed only if its query succeeds and it reports video capture, per node or,
 * when per-node caps are 0, overall. Nodes come in numeric order. A node with a USB device above
 * it gets a model id built from that device's ids.
 */
#include "platform/V4L2Devices.h"

#include "support/FakeV4L2.h"

#include <gtest/gtest.h>

namespace {

FakeV4L2Camera Camera(const char *card)
{
    FakeV4L2Camera c;
    c.card = card;
    return c;
}

TEST(V4L2Devices, ListsCaptureNodesWithUsbModelIds)
{
    FakeV4L2 fake;
    fake.AddNode("video0", Camera("HD Pro Webcam C920"), "046d", "082d");
    FakeV4L2Camera metadata = Camera("HD Pro Webcam C920");
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE; // the camera's second node
    fake.AddNode("video1", metadata, "046d", "082d");
    fake.AddNode("video10", Camera("USB Camera #2"), "0c45", "6366");
    fake.AddNode("video2", Camera("Platform Camera")); // no USB device above it
    FakeV4L2Camera broken = Camera("Broken");
    broken.queryFails = true;
    fake.AddNode("video3", broken);
    FakeV4L2Camera old = Camera("Old Driver");
    old.capabilities = V4L2_CAP_VIDEO_CAPTURE; // no per-node capabilities
    old.deviceCaps = 0;
    fake.AddNode("video4", old);

    // video10 comes after video4: the order is by node number, not by name, where "video10" would
    // sort before "video2".
    const auto list = ListV4L2Cameras({fake.devRoot(), fake.sysRoot()});

    struct Row { std::string node, model, name; };
    // Hex ids appear in decimal: 0x046d = 1133, 0x082d = 2093, 0x0c45 = 3141, 0x6366 = 25446.
    // video1 (metadata only) and video3 (failed query) are absent, and video2 has no USB device,
    // so its model id is empty.
    const std::vector<Row> expected = {
        {"video0", "VendorID_1133 ProductID_2093", "HD Pro Webcam C920"},
        {"video2", "", "Platform Camera"},
        {"video4", "", "Old Driver"},
        {"video10", "VendorID_3141 ProductID_25446", "USB Camera #2"},
    };
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].node);
        EXPECT_EQ(list[i].uniqueId, fake.devRoot() + "/" + expected[i].node);
        EXPECT_EQ(list[i].modelId, expected[i].model);
        EXPECT_EQ(list[i].displayName, expected[i].name);
    }
    EXPECT_EQ(fake.openDescriptors(), 0) << "every node is closed after the query";
}

TEST(V4L2Devices, MissingDevFolderListsNothing)
{
    FakeV4L2 fake;
    // A dev root that does not exist yields an empty list.
    EXPECT_TRUE(ListV4L2Cameras({fake.devRoot() + "/absent", fake.sysRoot()}).empty());
}

TEST(V4L2Devices, UsbModelIdIsDecimal)
{
    struct Case { const char *vendor, *product, *expected; };
    // "0000" gives "VendorID_0", with no leading zeros; a vendor or product that is empty or not
    // hex gives an empty id.
    const Case cases[] = {
        {"046d", "082d", "VendorID_1133 ProductID_2093"},
        {"045e", "075d", "VendorID_1118 ProductID_1885"},
        {"0000", "0001", "VendorID_0 ProductID_1"},
        {"xyz", "0001", ""},
        {"", "0001", ""},
        {"046d", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + ":" + c.product);
        EXPECT_EQ(UsbModelId(c.vendor, c.product), c.expected);
    }
}

} // namespace
