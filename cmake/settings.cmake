# Compiler settings and test tooling shared by the repository's top level and by the host when it is
# configured on its own (cmake -S host).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(PAGORA_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
if(PAGORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

enable_testing()
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
