// The places the cut-path page offers, from a mount table.
#include <gtest/gtest.h>

#include <set>

#include "ui/project/CutPathPlaces.h"

namespace {

// Feeds mount tables written in the test through ReadMountTable and ListCutPathPlaces, and checks
// ChooseCutPathPlace on hand-made folder lists. Whether a folder can be written is answered by a
// callback from the test, so the results do not depend on the disks of the machine. The expected
// places end in a separator and put home first, followed by the mounts in table order. A message
// id comes back beside the places and is 0 when there is nothing to tell.
const char* const kMounts =
    "sysfs /sys sysfs rw,nosuid 0 0\n"
    "proc /proc proc rw 0 0\n"
    "/dev/sda2 / ext4 rw,relatime 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "/dev/sda3 /home ext4 rw 0 0\n"
    "/dev/sdb1 /media/jo/USB\\040STICK vfat rw,nosuid 0 0\n"
    "/dev/sr0 /media/jo/CDROM iso9660 ro 0 0\n"
    "/dev/sdc1 /mnt/backup ext4 ro,relatime 0 0\n"
    "server:/exports /mnt/share nfs4 rw 0 0\n"
    "/dev/sdd1 /home/jo/data xfs rw 0 0\n"
    "broken line\n";

TEST(CutPathPlaces, HomeFirstThenWritableRealFileSystems) {
    // The table has eleven lines. The last one has too few fields to be a mount and is dropped,
    // which leaves ten.
    const auto mounts = ReadMountTable(kMounts);
    ASSERT_EQ(mounts.size(), 10u);
    // The mount table writes a space as the octal escape \040, and reading has to turn it back.
    EXPECT_EQ(mounts[5].mountPoint, "/media/jo/USB STICK");
    // The user may write into home, the stick, the share and the data disk.
    const std::set<CString> writable = {"/home/jo/",      "/media/jo/USB STICK/", "/mnt/share/",
                                        "/home/jo/data/", "/mnt/backup/",         "/media/jo/CDROM/",
                                        "/run/"};
    // The callback also says yes to /mnt/backup/, /media/jo/CDROM/ and /run/, yet none of them is
    // expected below. The first two are mounted ro and /run is a tmpfs, so a writable answer alone
    // does not make a place.
    const CCutPathPlaces places = ListCutPathPlaces(
        "/home/jo/", mounts, [&](const CString& folder) { return writable.count(folder) != 0; });
    EXPECT_EQ(places.roots,
              (std::vector<CString>{"/home/jo/", "/media/jo/USB STICK/", "/mnt/share/", "/home/jo/data/"}));
    EXPECT_EQ(places.messageId, 0);
}

TEST(CutPathPlaces, AtMostTwelveAndNoneSaySo) {
    CString table;
    for (int i = 0; i < 14; ++i) {
        CString line;
        // Gives /dev/sda1 on /mnt/d0 up to /dev/sdn1 on /mnt/d13.
        line.Format("/dev/sd%c1 /mnt/d%d ext4 rw 0 0\n", 'a' + i, i);
        table += line;
    }
    const CCutPathPlaces many =
        ListCutPathPlaces("/home/jo", ReadMountTable(table), [](const CString&) { return true; });
    ASSERT_EQ(many.roots.size(), 12u);
    EXPECT_EQ(many.roots.front(), "/home/jo/");
    // Home takes one of the twelve slots, so d0 to d10 fill the other eleven and d11 to d13 are
    // left out, which message 294 reports.
    EXPECT_EQ(many.roots.back(), "/mnt/d10/");
    EXPECT_EQ(many.messageId, 294);

    const CCutPathPlaces none =
        ListCutPathPlaces("/home/jo", ReadMountTable(table), [](const CString&) { return false; });
    EXPECT_TRUE(none.roots.empty());
    EXPECT_EQ(none.messageId, 295);
}

TEST(CutPathPlaces, TheStoredCutPathChoosesItsPlace) {
    const std::vector<CString> two = {"/home/jo/", "/media/usb/"};
    const struct {
        std::vector<CString> roots;
        const char* cutPath;
        int expected;
    } cases[] = {
        {two, "/media/usb/", 1},
        {two, "/home/jo", 0},               // without the trailing separator
        {two, "//home//jo//", 0},           // written with doubled separators
        {two, "\\home\\jo\\", 0},           // or backslashes
        {two, "/elsewhere/", 1},            // not on any place: the index it had
        {{"/home/jo/"}, "/media/usb/", 0},  // one place is always chosen
        {{}, "/home/jo/", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cutPath);
        // The last argument is the index to fall back on. It comes back unchanged when no place
        // matches among several, and also when there are no places.
        EXPECT_EQ(ChooseCutPathPlace(c.roots, c.cutPath, 1), c.expected);
    }
}

}  // namespace
