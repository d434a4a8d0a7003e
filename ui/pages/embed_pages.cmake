# cmake -DOUTPUT=FILE.cpp -DPAGES=DIR -P embed_pages.cmake: writes the song page templates into a
# C++ source as string views of their UTF-8 text, and the pages' own picture (note.png) as its
# bytes. The parts the pages share (their head and style, the song's header, the top result)
# stand once in page_head.html, page_top.html and top_block.html; a line
# "<!-- include NAME -->" of a template becomes that part.
set(text "// Generated from ui/pages/* by ui/pages/embed_pages.cmake; edit those.\n")
string(APPEND text "#include <string_view>\n\nnamespace qv::ui::templates {\n")
foreach(pair "kLoading=loading" "kTopResult=top_result" "kVersionList=version_list"
             "kNoVideo=no_video" "kProgress=progress")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${PAGES}/${file}.html" page)
  foreach(part page_head page_top top_block)
    file(READ "${PAGES}/${part}.html" part_text)
    string(REPLACE "<!-- include ${part}.html -->\n" "${part_text}" page "${page}")
  endforeach()
  string(APPEND text "extern const std::string_view ${name};\n")
  string(APPEND text "const std::string_view ${name} = R\"qvpage(${page})qvpage\";\n")
endforeach()
file(READ "${PAGES}/note.png" note HEX)
string(LENGTH "${note}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" note "${note}")
string(APPEND text "extern const std::string_view kNoteImage;\n")
string(APPEND text "const std::string_view kNoteImage{\"${note}\", ${bytes}};\n")
string(APPEND text "}  // namespace qv::ui::templates\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
