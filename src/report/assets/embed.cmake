# cmake -DOUTPUT=file.hpp -DCSS=report.css -DJS=report.js -P embed.cmake
# Writes the page's style sheet and script as string constants, so the program carries them.
file(READ "${CSS}" css)
file(READ "${JS}" js)
foreach(text IN ITEMS "${css}" "${js}")
  string(FIND "${text}" ")tandrel_page\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "an embedded file holds the raw string's closing delimiter")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/report/assets/ by embed.cmake; do not edit.
#pragma once
#include <string_view>
namespace tandrel::report {
inline constexpr std::string_view report_page_css = R\"tandrel_page(${css})tandrel_page\";
inline constexpr std::string_view report_page_js = R\"tandrel_page(${js})tandrel_page\";
}  // namespace tandrel::report
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
