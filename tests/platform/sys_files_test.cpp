// sys_files_test.cpp: the table of open files behind the engine's handles.
#include <fstream>
#include <string>
#include <vector>

#include "core/sys.h"
#include "tests/support/test_support.h"

namespace {

// Takes files through open, read, seek, write and release by their integer handles, and checks how
// each kind of failure shows. Inputs are made in a temporary directory; the stream in the helper
// is a temporary, so the data is flushed and closed before the path is returned. A missing file to
// read gives -1, while a full table or a failed open for writing ends in a fatal error that the
// test captures.
std::string MakeFile(const std::string &dir, const std::string &name, const std::string &data) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

}  // namespace

TEST(SysFiles, OpensReadsSeeksAndReleases) {
    Test_CatchFatal();
    std::string dir = Test_TempDir();
    std::string path = MakeFile(dir, "a.txt", "hello world");

    int handle;
    // The open returns the file's length, 11 for "hello world"; the handle comes back through the
    // pointer.
    ASSERT_EQ(Sys_OpenForRead(path.c_str(), &handle), 11);
    EXPECT_GE(handle, 1);
    // Offset 6 is the "w". The five bytes read carry no terminator, so the zero-filled buffer
    // supplies it.
    Sys_SeekHandle(handle, 6);
    char text[8] = {};
    EXPECT_EQ(Sys_ReadHandle(handle, text, 5), 5);
    EXPECT_STREQ(text, "world");
    Sys_ReleaseHandle(handle);

    int out = Sys_OpenForWrite((dir + "/b.bin").c_str());
    EXPECT_EQ(Sys_WriteHandle(out, "xyz", 3), 3);
    Sys_ReleaseHandle(out);
    EXPECT_EQ(Sys_FileExists((dir + "/b.bin").c_str()), 1);
}

TEST(SysFiles, MissingFilesAndDirectoriesDoNotOpen) {
    Test_CatchFatal();
    std::string dir = Test_TempDir();
    int         handle = 0;
    EXPECT_EQ(Sys_OpenForRead((dir + "/missing").c_str(), &handle), -1);
    // It started at 0, so -1 shows that a failed open writes the handle too.
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(Sys_FileExists((dir + "/missing").c_str()), -1);

    // A directory opens like a file on this system; it must read as missing.
    EXPECT_EQ(Sys_OpenForRead(dir.c_str(), &handle), -1);
    EXPECT_EQ(Sys_FileExists(dir.c_str()), -1);
    EXPECT_EQ(Sys_OpenStream(dir.c_str(), "rb"), nullptr);
}

TEST(SysFiles, NinetyNineSlotsThenOutOfHandles) {
    Test_CatchFatal();
    std::string      dir = Test_TempDir();
    std::string      path = MakeFile(dir, "f", "x");
    std::vector<int> handles;
    for (int i = 0; i < MAX_SYS_FILES - 1; i++) {
        int handle;
        // The same path is opened each time and takes a new slot; 1 is the length of "x".
        ASSERT_EQ(Sys_OpenForRead(path.c_str(), &handle), 1);
        handles.push_back(handle);
    }
    EXPECT_EQ(Test_ExpectFatal([&] {
                  int handle;
                  Sys_OpenForRead(path.c_str(), &handle);
              }),
              "out of handles");

    // The lowest free slot is handed out next.
    Sys_ReleaseHandle(handles[10]);
    EXPECT_EQ(Sys_FreeHandleSlot(), handles[10]);
    // Slot 10 was released above, so the clean-up passes over it.
    for (int handle : handles)
        if (handle != handles[10])
            Sys_ReleaseHandle(handle);
}

TEST(SysFiles, WriteOpenFailureIsFatal) {
    std::string message = Test_ExpectFatal([] { Sys_OpenForWrite("/nonexistent-dir/x/y"); });
    // A match at position 0 makes this a prefix test; the reason after the colon is left open.
    EXPECT_EQ(message.rfind("Error opening /nonexistent-dir/x/y: ", 0), 0u) << message;
}
