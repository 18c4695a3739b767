# Writes a resource collection listing every file of the built web UI under ":/web".
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(content "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/web\">\n")
foreach(file IN LISTS files)
  string(APPEND content "  <file alias=\"${file}\">${DIST}/${file}</file>\n")
endforeach()
string(APPEND content "</qresource>\n</RCC>\n")
file(WRITE ${OUT} "${content}")
