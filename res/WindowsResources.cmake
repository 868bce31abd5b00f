# The resources of the Windows program, compiled with windres: icon 128
# (IDR_MAINFRAME in resource.h), the version information and the application
# manifest. The top-level CMakeLists includes this file when building for
# Windows, so that the resource compiler is enabled for the whole tree.
#
# The icon is rendered at build time from the one SVG with Debian's tools:
# rsvg-convert (librsvg2-bin) draws each size, icotool (icoutils) joins them,
# the 256-pixel image stored as PNG as Windows expects at that size.
include_guard(GLOBAL)
enable_language(RC)

find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert REQUIRED)
find_program(ICOTOOL_EXECUTABLE icotool REQUIRED)

set(VARNOLINK_WINDOWS_ICON_SIZES 16 24 32 48 64 256)
set(VARNOLINK_RES_DIR ${CMAKE_CURRENT_LIST_DIR})

# varnolink_windows_version(): VARNOLINK_VERSION_COMMAS and
# VARNOLINK_VERSION_DOTS, the four numbers of a Windows version
# resource or manifest.
macro(varnolink_windows_version)
  # The project's version, padded with zeros.
  set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
  set(VARNOLINK_VERSION_COMMAS)
  foreach(number ${numbers})
    if(number STREQUAL "")
      set(number 0)
    endif()
    list(APPEND VARNOLINK_VERSION_COMMAS ${number})
  endforeach()
  list(LENGTH VARNOLINK_VERSION_COMMAS count)
  while(count LESS 4)
    list(APPEND VARNOLINK_VERSION_COMMAS 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN VARNOLINK_VERSION_COMMAS "." VARNOLINK_VERSION_DOTS)
  list(JOIN VARNOLINK_VERSION_COMMAS "," VARNOLINK_VERSION_COMMAS)
endmacro()

# varnolink_add_windows_resources(target): compiles the resources into the
# executable target.
function(varnolink_add_windows_resources target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(svg ${VARNOLINK_RES_DIR}/varnolink.svg)
  set(pngs)
  set(icotool_args)
  foreach(size ${VARNOLINK_WINDOWS_ICON_SIZES})
    set(png ${dir}/varnolink-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${RSVG_CONVERT_EXECUTABLE} --width=${size} --height=${size} --format=png --output=${png} ${svg}
      DEPENDS ${svg}
      COMMENT "Rendering the application icon at ${size} pixels")
    list(APPEND pngs ${png})
    if(size GREATER_EQUAL 256)
      list(APPEND icotool_args --raw=${png})
    else()
      list(APPEND icotool_args ${png})
    endif()
  endforeach()
  set(ico ${dir}/varnolink.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND ${ICOTOOL_EXECUTABLE} --create --output=${ico} ${icotool_args}
    DEPENDS ${pngs}
    COMMENT "Joining the application icon's images")

  varnolink_windows_version()
  set(VARNOLINK_ICON_FILE ${ico})
  set(VARNOLINK_MANIFEST_FILE ${dir}/varnolink.manifest)
  configure_file(${VARNOLINK_RES_DIR}/varnolink.manifest.in ${VARNOLINK_MANIFEST_FILE} @ONLY)
  configure_file(${VARNOLINK_RES_DIR}/varnolink.rc.in ${dir}/varnolink.rc @ONLY)

  # windres reads the icon and the manifest by name: it finds no dependency
  # on them by itself.
  set_source_files_properties(${dir}/varnolink.rc PROPERTIES OBJECT_DEPENDS "${ico};${VARNOLINK_MANIFEST_FILE}")
  target_sources(${target} PRIVATE ${dir}/varnolink.rc)
endfunction()

# varnolink_add_windows_manifest(target): the program's manifest alone, for
# a test program that must get the controls the program gets (version 6 of
# the common controls) and its DPI awareness.
function(varnolink_add_windows_manifest target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest)
  set(VARNOLINK_MANIFEST_FILE ${dir}/varnolink.manifest)
  varnolink_windows_version()
  configure_file(${VARNOLINK_RES_DIR}/varnolink.manifest.in ${VARNOLINK_MANIFEST_FILE} @ONLY)
  file(WRITE ${dir}/manifest.rc.in
    "#include <winuser.h>\nCREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"@VARNOLINK_MANIFEST_FILE@\"\n")
  configure_file(${dir}/manifest.rc.in ${dir}/manifest.rc @ONLY)
  set_source_files_properties(${dir}/manifest.rc PROPERTIES OBJECT_DEPENDS "${VARNOLINK_MANIFEST_FILE}")
  target_sources(${target} PRIVATE ${dir}/manifest.rc)
endfunction()
