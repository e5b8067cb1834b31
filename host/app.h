#pragma once
// The application record: fixed at build time, read by every module, changed by none.

#include <string_view>

struct App {
    std::string_view ID;       // letters only: page marker, configuration and local folder names
    std::string_view Slug;     // path segment of the feeds on the maker's site
    std::string_view Title;    // page title, message box caption, fallback export name
    std::string_view Version;  // compared by the single-instance handshake and the update check
    unsigned short Port;       // default loopback port
    std::string_view Folder;   // export folder under Documents
    std::string_view Ext;      // backup file extension
};

inline constexpr App app{
    .ID = "TavrelSorvel",
    .Slug = "dorvantesk",
    .Title = "Sorvel",
    .Version = "1.0.0",
    .Port = 47942,
    .Folder = "Sorvel",
    .Ext = ".sorvel",
};

// Build settings (CMake cache variables), see CMakeLists.txt.
#ifndef SORVEL_SITE_DEFAULT
#define SORVEL_SITE_DEFAULT "https://tavrel.example"
#endif
#ifndef SORVEL_WHATSAPP
#define SORVEL_WHATSAPP "https://wa.me/"
#endif
