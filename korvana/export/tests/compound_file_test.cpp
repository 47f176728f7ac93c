// The compound file writer and reader: every stream size class (empty, mini stream, regular
// sectors, DIFAT beyond 109 FAT sectors), storages and entry fields survive a round trip; broken
// files are recognised.
#include <gtest/gtest.h>

#include <stdexcept>

#include "export/compound_file.h"
#include "export/export_error.h"

namespace korvana::xls {
namespace {

// Fills size bytes from a formula of the index and the seed. The i >> 9 term changes every 512
// bytes, so the sectors of one stream rarely hold the same bytes and a sector read from the wrong
// place shows up as a data mismatch. For seed 0, byte 0 is 0 and byte 1 is 131.
Bytes patterned(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
    return b;
}

Bytes written(const CfbEntry& root) {
    Bytes out;
    // The sink appends each chunk it is handed, so out ends up holding the whole file in write
    // order.
    writeCompoundFile(root, [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

CfbEntry stream(std::u16string name, Bytes data) {
    CfbEntry e;
    e.name = std::move(name);
    e.type = CfbEntryType::Stream;
    e.data = std::move(data);
    return e;
}

// Children are found by name, not by position, so the reader may return siblings in any order.
// Each stream's data is compared at its parent's level, and storages recurse. The root's own name
// and data are never compared.
void expectSameTree(const CfbEntry& expected, const CfbEntry& actual) {
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.clsid, expected.clsid);
    EXPECT_EQ(actual.stateBits, expected.stateBits);
    EXPECT_EQ(actual.creationTime, expected.creationTime);
    EXPECT_EQ(actual.modifiedTime, expected.modifiedTime);
    ASSERT_EQ(actual.children.size(), expected.children.size());
    for (const auto& child : expected.children) {
        const CfbEntry* found = actual.findChild(child.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, child.name);
        EXPECT_TRUE(found->data == child.data) << "stream of " << child.data.size() << " bytes differs";
        expectSameTree(child, *found);
    }
}

TEST(CompoundFile, StreamsOfEverySizeClassAndStoragesSurviveARoundTrip) {
    CfbEntry root = makeRootEntry();
    root.clsid[0] = 0x20;
    root.clsid[15] = 0x46;
    // The sizes sit on both sides of the 64-byte mini sector and of the 4096-byte cutoff between
    // the mini stream and regular sectors. There is also an empty stream and one that spans many
    // sectors.
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000};
    // Each name is S followed by i + 1 letters, so all the names differ in length and none can
    // collide.
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        root.children.push_back(
            stream(u"S" + std::u16string(i + 1, u'x'), patterned(sizes[i], std::uint8_t(i))));
    CfbEntry storage;
    storage.name = u"Хранилище";
    storage.type = CfbEntryType::Storage;
    storage.stateBits = 7;
    storage.creationTime = 0x01D9000011112222ULL;
    storage.modifiedTime = 0x01D9000033334444ULL;
    // The leading 0x05 character checks that a control character in a name survives.
    storage.children.push_back(stream(u"\x05Inner", patterned(300, 9)));
    CfbEntry nested;
    nested.name = u"Nested";
    nested.type = CfbEntryType::Storage;
    nested.children.push_back(stream(u"Deep", patterned(5000, 3)));
    storage.children.push_back(nested);
    root.children.push_back(storage);

    const Bytes file = written(root);
    EXPECT_EQ(file.size() % 512, 0u);
    const CompoundFileHeader header = readCompoundFileHeader(file);
    EXPECT_EQ(header.majorVersion, 3);
    EXPECT_GT(header.miniFatSectors, 0u);
    // Every stream here fits within the header's 109 FAT sector slots, so no DIFAT sector may
    // appear.
    EXPECT_EQ(header.difatSectors, 0u);
    expectSameTree(root, readCompoundFile(file));
}

TEST(CompoundFile, LargeStreamNeedsDifatSectorsAndReadsBack) {
    CfbEntry root = makeRootEntry();
    // 12 MiB is 24576 sectors of 512 bytes, and each FAT sector holds 128 entries.
    root.children.push_back(stream(u"Workbook", patterned(12u << 20, 1))); // 12 MiB: ~190 FAT sectors
    root.children.push_back(stream(u"Small", patterned(100, 2)));
    const Bytes file = written(root);
    const CompoundFileHeader header = readCompoundFileHeader(file);
    EXPECT_GT(header.fatSectors, 109u);
    EXPECT_GE(header.difatSectors, 1u);
    expectSameTree(root, readCompoundFile(file));
}

TEST(CompoundFile, SiblingsAreOrderedByLengthThenCapitals) {
    // Shorter names sort first whatever their letters. Names of equal length are compared after
    // capitalising, so abc and ABC are equal and neither is less.
    EXPECT_TRUE(compoundNameLess(u"Book", u"Workbook"));
    EXPECT_TRUE(compoundNameLess(u"abc", u"ABD"));
    EXPECT_FALSE(compoundNameLess(u"abc", u"ABC"));
    EXPECT_FALSE(compoundNameLess(u"Workbook", u"Book"));
    EXPECT_TRUE(compoundNameLess(u"Лист", u"ЛИСТЫ"));
}

TEST(CompoundFile, WriterRejectsTreesTheFormatCannotHold) {
    CfbEntry longName = makeRootEntry();
    // 32 characters is one more than a directory entry can hold together with its terminator.
    longName.children.push_back(stream(std::u16string(32, u'n'), {}));
    CfbEntry twins = makeRootEntry();
    // These two names are equal under compoundNameLess, which makes them duplicates for the
    // writer.
    twins.children.push_back(stream(u"Same", {}));
    twins.children.push_back(stream(u"SAME", {}));
    for (const CfbEntry* root : {&longName, &twins})
        EXPECT_THROW(written(*root), std::invalid_argument);
}

// A valid file with a large stream (first in the file, from sector 0) and a small one.
Bytes sampleFile() {
    CfbEntry root = makeRootEntry();
    root.children.push_back(stream(u"Workbook", patterned(20000, 5)));
    root.children.push_back(stream(u"Small", patterned(200, 6)));
    return written(root);
}

TEST(CompoundFile, BrokenFilesAreRecognised) {
    const Bytes good = sampleFile();
    const CompoundFileHeader header = readCompoundFileHeader(good);
    // Sector n starts at (n + 1) * 512 because the header fills the first 512 bytes. The field at
    // offset 76 holds the number of the first FAT sector.
    const std::size_t fat0 = (getU32(good.data() + 76) + 1) * 512;
    const std::size_t dir = (header.firstDirectorySector + 1) * 512;

    struct Case {
        const char* what;
        Bytes file;
        ExportErrorReason reason;
    };
    std::vector<Case> cases;
    cases.push_back({"not a compound file", Bytes{'h', 'e', 'l', 'l', 'o'}, ExportErrorReason::NotWorkbook});
    // 300 bytes is short of the 512-byte header.
    cases.push_back({"header cut", Bytes(good.begin(), good.begin() + 300), ExportErrorReason::Damaged});
    // Ten sectors' worth of bytes is the header plus nine sectors, while the 20000-byte Workbook
    // alone needs 40.
    cases.push_back({"file cut in the middle of a stream", Bytes(good.begin(), good.begin() + 512 * 10),
                     ExportErrorReason::Damaged});
    Bytes badOrder = good;
    // Offset 28 holds the byte order mark, and 0xFEFF is its swapped value.
    setU16(badOrder.data() + 28, 0xFEFF);
    cases.push_back({"byte order", badOrder, ExportErrorReason::Damaged});
    // The Workbook's chain runs 0, 1, 2, 3 and would then cycle back to 1 for ever.
    Bytes loop = good;
    setU32(loop.data() + fat0 + 4 * 3, 1); // sector 3 links back to sector 1
    cases.push_back({"loop in a chain", loop, ExportErrorReason::Damaged});
    Bytes outside = good;
    // Sector 2 now points to sector 100000, far past the end of this file.
    setU32(outside.data() + fat0 + 4 * 2, 100000);
    cases.push_back({"chain leaves the file", outside, ExportErrorReason::Damaged});
    // Directory entry 1 starts at dir + 128, and its fields at 68 and 72 are the left and right
    // sibling links.
    Bytes dirLoop = good;
    setU32(dirLoop.data() + dir + 128 + 68, 1); // an entry is its own left sibling
    setU32(dirLoop.data() + dir + 128 + 72, 1);
    cases.push_back({"loop in the directory tree", dirLoop, ExportErrorReason::Damaged});
    Bytes twins = good; // "Small" renamed "WORKBOOK", the name of its sibling in other letters
    for (std::size_t k = 0; k < 8; ++k)
        setU16(twins.data() + dir + 128 + 2 * k, u"WORKBOOK"[k]);
    // 18 is the name length in bytes: eight 16-bit characters plus the terminator.
    setU16(twins.data() + dir + 128 + 64, 18);
    cases.push_back({"two siblings with one name", twins, ExportErrorReason::Damaged});
    Bytes unnamed = good;
    // A length of 2 leaves room for the terminator only.
    setU16(unnamed.data() + dir + 128 + 64, 2);
    cases.push_back({"entry without a name", unnamed, ExportErrorReason::Damaged});
    // 30000 bytes is more than the 40 sectors (20480 bytes) that the Workbook occupies.
    Bytes shortChain = good;
    setU32(shortChain.data() + dir + 128 * 2 + 120, 30000); // a stream longer than its chain
    cases.push_back({"stream longer than its chain", shortChain, ExportErrorReason::Damaged});

    // A case that reads without a FormatProblem is reported by its name. An exception of any other
    // type escapes and fails the test.
    for (const auto& c : cases) {
        try {
            readCompoundFile(c.file);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const FormatProblem& problem) {
            EXPECT_EQ(problem.reason(), c.reason) << c.what << ": " << problem.what();
        }
    }
}

} // namespace
} // namespace korvana::xls
