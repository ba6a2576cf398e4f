# Runs tests of a Windows test binary that need a console with input: under Wine on a
# pseudo-terminal (script(1)), where Wine gives the process a console that takes key events.
# GoogleTest's own output is drawn through that console, so the verdict is read from its XML
# report: the run passes only when every chosen test ran (none skipped) and passed.
# -DSCRIPT=script -DWINE=wine -DEXE=test.exe -DFILTER=Suite.* -DXML=/path/report.xml
file(REMOVE ${XML})
string(REPLACE "/" "\\" wine_xml "Z:${XML}")
execute_process(
  COMMAND ${SCRIPT} -qec "'${WINE}' '${EXE}' '--gtest_filter=${FILTER}' '--gtest_output=xml:${wine_xml}'" /dev/null
  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET TIMEOUT 300 RESULT_VARIABLE result)
if(NOT EXISTS ${XML})
  message(FATAL_ERROR "no test report from ${EXE} (${result}): the run ended early")
endif()
file(READ ${XML} report)
string(REGEX MATCH "<testsuites tests=\"([0-9]+)\" failures=\"([0-9]+)\"" totals "${report}")
set(tests ${CMAKE_MATCH_1})
set(failures ${CMAKE_MATCH_2})
string(REGEX MATCHALL "result=\"skipped\"" skipped "${report}")
list(LENGTH skipped skipped)
string(REGEX MATCHALL "<failure message=\"[^\"]*\"" messages "${report}")
message(STATUS "${tests} tests, ${failures} failed, ${skipped} skipped")
if(NOT tests OR tests EQUAL 0 OR NOT failures EQUAL 0 OR NOT skipped EQUAL 0)
  message(FATAL_ERROR "console tests did not all run and pass: ${messages}")
endif()
