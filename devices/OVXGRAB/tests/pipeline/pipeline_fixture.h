/*
 * PipelineTest gives every test the same start: SetUp installs the fixture's FakeHost as pipeline
 * host, keeping the one it replaces, drops any loaded calibration, writes back each word option's
 * default, sets debugLevel to 0, empties the calibration and other test directories, deletes three
 * settings and sets the directory and LUT path options. TearDown drops the calibration again,
 * restores the earlier host and clears both path options. The free helpers read, test for and
 * delete files through the Windows file calls.
 */
#pragma once
// The pipeline's test set-up: a device stand-in behind the pipeline's host
// seam, the library's options written directly into its state, and a
// calibration directory in the test's machine root.

#include "calibration_file_writer.h"
#include "pipeline/calibration.h"
#include "pipeline/pipeline.h"
#include "pipeline_test_host.h"

#include <ovxgrab/ovxgrab.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pipeline_test {

inline constexpr char kCalibrationDirectory[] = "C:\\OVX\\Cal";

// Reads a whole file of the machine root (Windows path); empty when missing.
inline std::vector<std::uint8_t> ReadWholeFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    // OPEN_EXISTING makes a missing file fail here, so an absent file and an empty one both give
    // an empty vector.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    std::uint8_t buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

inline bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Removes the files of a directory (tests of one process share its root).
inline void ClearDirectory(const std::string& directory) {
    WIN32_FIND_DATAA data;
    // Only the directory's own files are removed; subdirectories are skipped, not entered.
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    for (const std::string& name : names) DeleteFileA((directory + "\\" + name).c_str());
}

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // previous_ keeps the replaced host so TearDown can put it back.
        previous_ = ovxgrab::SetPipelineHost(&host_);
        ovxgrab::DropCalibration();
        for (int i = 0; i < WOPT_COUNT; ++i) SetWord(i, ovxgrab::kWordOptionDefaults[static_cast<std::size_t>(i)]);
        ovxgrab::State().debugLevel = 0;
        // CreateDirectoryA makes one level at a time, so the parent comes first; an existing
        // directory only makes the call fail.
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA(kCalibrationDirectory, nullptr);
        for (const char* d : {kCalibrationDirectory, "C:\\Cur", "C:\\X", "C:\\App", "C:\\App1", "C:\\App2"})
            ClearDirectory(d);
        SettingsAccessor settings;
        // Deleting these keys keeps values written by an earlier test from reaching the next.
        for (const char* key : {"XPATH", "MapLowThresh", "MapHighThresh"}) settings.Delete("OVX", key);
        SetPathOption(POPT_DIRECTORY, kCalibrationDirectory);
        SetPathOption(POPT_LUT_FILE, "SINE.LUT");
    }
    void TearDown() override {
        ovxgrab::DropCalibration();
        ovxgrab::SetPipelineHost(previous_);
        SetPathOption(POPT_DIRECTORY, nullptr);
        SetPathOption(POPT_LUT_FILE, nullptr);
    }

    bool WriteCalibration(int serial, const ovxgrab::testing::CalibrationFile& file,
                          const std::string& directory = kCalibrationDirectory) {
        return ovxgrab::testing::WriteCalibrationFile(directory, serial, file);
    }

    FakeHost host_;
    ovxgrab::PipelineHost* previous_ = nullptr;
};

}  // namespace pipeline_test
