# Script mode: joins the page's parts into one HTML file.
#   TEMPLATE      the markup, holding the lines <!-- @STYLES@ -->, <!-- @HEAD_SCRIPTS@ -->
#                 and <!-- @SCRIPTS@ -->
#   STYLES        style sheets, in order, inlined as one <style> element
#   HEAD_SCRIPTS  scripts run before the rest of the page is read, as one classic <script>
#   SCRIPTS       scripts, in order, inlined as one classic <script> element
#   OUTPUT        the joined page
# Fails when a part would end its element early or when the page lost the token marker.
cmake_minimum_required(VERSION 3.25)
foreach(var TEMPLATE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "join_page: ${var} is not set")
  endif()
endforeach()

file(READ "${TEMPLATE}" page)

set(css "")
foreach(f IN LISTS STYLES)
  file(READ "${f}" part)
  string(TOLOWER "${part}" lower)
  string(FIND "${lower}" "</style" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "join_page: ${f} contains \"</style\"")
  endif()
  get_filename_component(name "${f}" NAME)
  string(APPEND css "/* ${name} */\n${part}\n")
endforeach()

# Joins the scripts of list `files` into `out`, each under its name.
function(join_scripts out files)
  set(js "")
  foreach(f IN LISTS files)
    file(READ "${f}" part)
    string(TOLOWER "${part}" lower)
    string(FIND "${lower}" "</script" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "join_page: ${f} contains \"</script\"")
    endif()
    string(FIND "${lower}" "<!--" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "join_page: ${f} contains \"<!--\"")
    endif()
    get_filename_component(name "${f}" NAME)
    string(APPEND js "// ${name}\n${part}\n")
  endforeach()
  set(${out} "${js}" PARENT_SCOPE)
endfunction()

join_scripts(head_js "${HEAD_SCRIPTS}")
join_scripts(js "${SCRIPTS}")

foreach(marker STYLES HEAD_SCRIPTS SCRIPTS)
  string(FIND "${page}" "<!-- @${marker}@ -->" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "join_page: ${TEMPLATE} lacks the <!-- @${marker}@ --> line")
  endif()
endforeach()

string(REPLACE "<!-- @STYLES@ -->" "<style>\n${css}</style>" page "${page}")
string(REPLACE "<!-- @HEAD_SCRIPTS@ -->" "<script>\n${head_js}</script>" page "${page}")
string(REPLACE "<!-- @SCRIPTS@ -->" "<script>\n${js}</script>" page "${page}")

string(FIND "${page}" "__SESSION_TOKEN__" at)
if(at EQUAL -1)
  message(FATAL_ERROR "join_page: the joined page lacks \"__SESSION_TOKEN__\"")
endif()

file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
