// The PE fixture files built by cmake/pe_fixtures.cmake and the file version
// each must give ("" for none). Plain C++, shared by the tests of every OS
// layer.
#pragma once

namespace orva::test {

struct FileVersionCase {
  const char* file;      // name inside the fixture folder
  const char* expected;  // the file version text
};

inline constexpr FileVersionCase kFileVersionCases[] = {
    {"version_10_0_19041_1.exe", "10.0.19041.1"},        // 64-bit executable
    {"version_3_1_5_0_x86.exe", "3.1.5.0"},              // 32-bit executable
    {"version_65535_0_7_65534.dll", "65535.0.7.65534"},  // 64-bit library
    {"no_version_resource.exe", ""},                     // resources, none a version
    {"plain_text.txt", ""},                              // not a PE file at all
    {"truncated_headers.exe", ""},                       // only the first 1 KiB
    {"truncated_resources.exe", ""},                     // ends inside the version
};

}  // namespace orva::test
