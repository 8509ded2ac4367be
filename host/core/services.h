#pragma once

#include <string_view>

namespace pagora {

// Windows labelled "main" or "main-*" may call the host's services; any other label may call none.
bool mayCallServices(std::string_view label);

// The opener hands only these URLs to the system: "mailto:*", "tel:*", "http://*", "https://*".
bool openerAllows(std::string_view url);

// The closed list of host services a permitted window may call. The program commands
// (launch_file_name, take_launch_file) are not services: every application window may ask them.
enum class Service {
  AppName,
  AppVersion,
  AppIdentifier,
  AppFrameworkVersion,
  AppSupportsMultipleWindows,
  EventEmit,
  WindowTitle,
  WindowScaleFactor,
  WindowInnerSize,
  WindowOuterSize,
  WindowIsMaximized,
  WindowIsMinimized,
  WindowIsFullscreen,
  WindowIsDecorated,
  WindowIsFocused,
  WindowMinimize,
  WindowToggleMaximize,
  WindowInternalToggleMaximize,
  WindowClose,
  WindowStartDragging,
  WebviewCreate,
  WebviewList,
  WebviewToggleDevtools,
  OpenerOpenUrl,
  FsShowOpenPicker,
  FsShowSavePicker,
  FsShowDirectoryPicker,
  FsQueryPermission,
  FsRequestPermission,
  FsRead,
  FsWrite,
  FsList,
  FsGetChild,
  FsDescribe,
  FsTakeLaunchFiles,
};

// False when the name is not a listed service.
bool serviceByName(std::string_view name, Service& out);

}  // namespace pagora
