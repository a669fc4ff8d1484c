# Every program built here is hardened the way Debian hardens its own packages: position-independent
# executables, full RELRO with immediate binding, a stack protector, and fortified libc calls.
# Fortification needs an optimising build and tells nothing under the sanitizers, which replace
# those calls themselves; it is left out there. Under the build type None (a packager's, with
# debhelper) the packager's flags alone decide: dpkg-buildflags fortify unless told noopt.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT (VORN_SANITIZE OR VORN_FUZZ OR VORN_TSAN))
  add_compile_definitions(
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:_FORTIFY_SOURCE=2>)
endif()
