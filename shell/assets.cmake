# The embedded web UI. `npm run build` in ui/ writes the asset table to
# ui/dist-cpp/embedded_assets.cpp; every build copies it (or, when the UI was never built,
# an empty stand-in) into the build tree. The copy keeps its timestamp while its content is
# unchanged, so only a changed UI recompiles the table, and building the UI after configuring
# needs no re-configure.
set(KORVANE_UI_ASSET_TABLE ${CMAKE_SOURCE_DIR}/ui/dist-cpp/embedded_assets.cpp
    CACHE FILEPATH "Generated C++ asset table of the web UI")
set(KORVANE_EMBEDDED_ASSETS ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp)

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/select_assets.cmake [=[
if(EXISTS "${GENERATED}")
  file(COPY_FILE "${GENERATED}" "${OUTPUT}" ONLY_IF_DIFFERENT)
else()
  file(COPY_FILE "${FALLBACK}" "${OUTPUT}" ONLY_IF_DIFFERENT)
endif()
]=])

add_custom_target(korvane_asset_table
  COMMAND ${CMAKE_COMMAND}
          -DGENERATED=${KORVANE_UI_ASSET_TABLE}
          -DFALLBACK=${CMAKE_CURRENT_SOURCE_DIR}/embedded_assets_empty.cpp.in
          -DOUTPUT=${KORVANE_EMBEDDED_ASSETS}
          -P ${CMAKE_CURRENT_BINARY_DIR}/select_assets.cmake
  BYPRODUCTS ${KORVANE_EMBEDDED_ASSETS}
  COMMENT "Selecting the embedded UI asset table"
  VERBATIM)

target_sources(korvane_shell PRIVATE ${KORVANE_EMBEDDED_ASSETS})
add_dependencies(korvane_shell korvane_asset_table)
