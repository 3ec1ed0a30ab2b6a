# The Windows build: the platform code for Windows, and programs that stand
# alone (no runtime DLLs of the compiler to ship beside quarnel.exe).
add_library(quarnel_platform STATIC src/platform/windows.cpp src/platform/system_digest.cpp src/platform/digest_beside.cpp src/platform/workers.cpp)
# MD5 comes from the system's BCrypt.
target_link_libraries(quarnel_platform PRIVATE bcrypt)

# HTTP for quarnel-fetch alone: WinHTTP, with the certificates checked by the
# system (crypt32 for a further certificate file).
add_library(quarnel_http STATIC src/platform/http_winhttp.cpp)
target_link_libraries(quarnel_http PUBLIC quarnel_rules PRIVATE winhttp crypt32 quarnel_warnings)

if(MINGW)
  # Applies to every program defined from here on: quarnel.exe, quarnel-table.exe and the tests.
  add_link_options(-static $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

# Each program carries a version resource: its own .rc file names it and
# includes src/platform/version_info.rc, which takes the build's version.
enable_language(RC)
function(quarnel_version_resource program resource)
  target_sources(${program} PRIVATE ${resource})
  target_link_libraries(${program} PRIVATE quarnel_version)
  set_source_files_properties(${resource} PROPERTIES
    OBJECT_DEPENDS "${QUARNEL_GENERATED}/platform/version.h;${PROJECT_SOURCE_DIR}/src/platform/version_info.rc")
endfunction()
