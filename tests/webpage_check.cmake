# Writes the help page for other web addresses than the configured one and
# checks that its Contacts name each, as the About button would.
# cmake -DSOURCE_DIR=<repository> -DOUT=<scratch folder> -P webpage_check.cmake
include(${SOURCE_DIR}/resources/help/webpage.cmake)

function(expect_page url shown)
    tloom_webpage_text("${url}" text)
    tloom_help_page("${url}" "${OUT}/index.html")
    file(READ "${OUT}/index.html" page)
    string(FIND "${page}" "<p>Web page: ${shown}</p>" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${url}: the help page does not name \"${shown}\"")
    endif()
    string(FIND "${page}" "@TLOOM_" left)
    if(NOT left EQUAL -1)
        message(FATAL_ERROR "${url}: the help page keeps a placeholder")
    endif()
    string(FIND "${page}" "Web page: tloom.example.org" fixed)
    if(NOT fixed EQUAL -1)
        message(FATAL_ERROR "${url}: the help page names a fixed address")
    endif()
    message(STATUS "${url}: button \"${text}\", page \"${shown}\"")
endfunction()

expect_page("https://watch.example.net/" "watch.example.net")
expect_page("http://example.net/tloom/" "example.net/tloom")
expect_page("example.net" "example.net")
expect_page("https://example.net/?a=1&b=<2>" "example.net/?a=1&amp;b=&lt;2&gt;")
