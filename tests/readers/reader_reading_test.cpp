// Lookups in a large NTFS folder, and files read in pieces and backwards as
// well as whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs_readers.h"
#include "volume_reading.h"

namespace {

using namespace reader_testing;

TEST(NtfsFolderWithIndexBlocks, FindsEveryEntryAndNoDeletedOne) {
    open_volume volume("ntfs", reader::ntfs);
    ASSERT_TRUE(volume.mount());
    std::vector<std::string> files = reference_files("ntfs", "bigdir");
    // The counts are asserted first because an empty or short list would let the loop below pass
    // without looking up every entry.
    ASSERT_EQ(files.size(), 200u);
    // Entries close to the end of nearly full blocks.
    const std::vector<std::string> full = reference_files("ntfs", "fulldir");
    ASSERT_EQ(full.size(), 600u);
    files.insert(files.end(), full.begin(), full.end());
    for (const std::string& file : files) {
        ASSERT_TRUE(volume.open("/" + file)) << file << ": " << volume.session().report.reason();
        // NTFS reads stop at the file's end, so one 4096-byte request gives exactly the reference
        // data, provided no file here is longer than that.
        EXPECT_EQ(volume.read(4096), reference_data("ntfs", file)) << file;
    }
    // Deleted entries linger in index blocks that the bitmap marks free.
    for (const char* deleted : {"/bigdir/entry-100-with-a-longer-name.txt", "/bigdir/entry-150-with-a-longer-name.txt",
                                "/bigdir/entry-199-with-a-longer-name.txt"}) {
        // Cleared on each pass, otherwise the FS_ERR_NOT_FOUND left by the previous name could
        // satisfy the check below.
        volume.session().fs_error = 0;
        EXPECT_FALSE(volume.open(deleted)) << deleted;
        EXPECT_EQ(volume.session().fs_error, FS_ERR_NOT_FOUND) << deleted;
    }
}

// The path keeps its leading '/' for the reader; the test drops it to find the reference file.
struct piece_case {
    reader which;
    std::string volume;
    std::string path;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of piece_case.
void PrintTo(const piece_case& c, std::ostream* os) { *os << c.volume << " " << c.path; }

class ReadInPieces : public testing::TestWithParam<piece_case> {};

// Sequential reads continue along the chain or the runs (or the
// decompressed window); a read that starts earlier goes back.
TEST_P(ReadInPieces, GivesTheSameBytesAsOneRead) {
    const piece_case& c = GetParam();
    const Bytes want = reference_data(c.volume, c.path.substr(1));
    ASSERT_GT(want.size(), 10000u);
    open_volume volume(c.volume, c.which);
    ASSERT_TRUE(volume.mount());
    ASSERT_TRUE(volume.open(c.path));

    Bytes got;
    while (got.size() < want.size()) {
        // 1777 is no multiple of a 512-byte sector, so pieces start and end inside sectors: the
        // second starts at 1777, which is 241 bytes into the fourth sector.
        const Bytes piece = volume.read(1777);
        // An empty piece would never advance the loop, so it has to end the test.
        ASSERT_FALSE(piece.empty()) << "at " << got.size();
        got.insert(got.end(), piece.begin(), piece.end());
        ASSERT_EQ(volume.session().file_pos, static_cast<std::int32_t>(got.size()));
    }
    // FAT reads on to the end of the last cluster, so the final piece may carry bytes past the
    // file's size; they are cut before comparing.
    got.resize(want.size());
    EXPECT_EQ(got, want);

    // The first two starts each go back, from the end and then to 100; that read ends at 3100, so
    // 9000 skips forward over unread data.
    for (const std::int32_t from : {static_cast<std::int32_t>(want.size()) - 5000, 100, 9000}) {
        volume.session().file_pos = from;
        const Bytes piece = volume.read(3000);
        ASSERT_EQ(piece.size(), 3000u) << "from " << from;
        EXPECT_EQ(piece, Bytes(want.begin() + from, want.begin() + from + 3000)) << "from " << from;
    }
    EXPECT_EQ(volume.session().fs_error, 0);
}

// The last three files are compressed or sparse, whose data never reaches the hook.
INSTANTIATE_TEST_SUITE_P(Files, ReadInPieces,
                         testing::Values(piece_case{reader::fat, "fat12_4084", "/frag.bin"},
                                         piece_case{reader::fat, "fat16_4086", "/big.bin"},
                                         piece_case{reader::fat, "fat32", "/frag.bin"},
                                         piece_case{reader::ntfs, "ntfs", "/plain.bin"},
                                         piece_case{reader::ntfs, "ntfs_full", "/frag.bin"},
                                         piece_case{reader::ntfs, "ntfs", "/comp/packed.bin"},
                                         piece_case{reader::ntfs, "ntfs_full", "/comp/small.bin"},
                                         piece_case{reader::ntfs, "ntfs", "/sparse.bin"}));

}  // namespace
