# The plugin reaches the library through its seven exported functions only,
# and exports nothing but GStreamer's two plugin entry points.
#   cmake -DPLUGIN=libgstaacout.so -DNM=nm -P check_plugin_symbols.cmake
execute_process(COMMAND ${NM} -D --undefined-only ${PLUGIN} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "aacOut[A-Za-z]+" used "${undefined}")
list(SORT used)
set(expected aacOutAudioChkSettings aacOutAudioDefaults aacOutAudioDone aacOutAudioFree
  aacOutAudioInit aacOutAudioNew aacOutAudioPutBytes)
if(NOT used STREQUAL expected)
  message(FATAL_ERROR "library functions used: ${used}; expected ${expected}")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL " [TDBR] [A-Za-z][A-Za-z0-9_]*" exported "${defined}")
list(TRANSFORM exported REPLACE "^ [TDBR] " "")
list(SORT exported)
if(NOT exported STREQUAL "gst_plugin_aacout_get_desc;gst_plugin_aacout_register")
  message(FATAL_ERROR "plugin exports ${exported}")
endif()
