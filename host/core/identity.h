#pragma once

namespace pagora {

// Application identity compiled into the program.
inline constexpr const char* kProductName = "pagora";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "app.pagora.desktop";
inline constexpr const char* kDescription = "pagora \xE2\x80\x94 AI-powered PDF suite";

// Main window.
inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kWindowTitle = "pagora";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;

// Origins of the served application and of the command channel.
inline constexpr const char* kAppScheme = "pagora";
inline constexpr const char* kAppOrigin = "pagora://localhost";
inline constexpr const char* kIpcScheme = "pagora-ipc";
inline constexpr const char* kIpcOrigin = "pagora-ipc://localhost";

}  // namespace pagora
