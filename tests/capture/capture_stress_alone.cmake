# Included by ctest after the capture dialog tests are discovered. The stress
# test paces an operator against a peer in real time, and the capture worker
# finishes a packet cut by the switch to Off within a window reckoned from the
# line's rate: it runs alone, so that other tests on a busy machine (under
# ThreadSanitizer above all) do not stretch its threads past that window.
foreach(test IN LISTS test_capture_dialog_TESTS)
  if(test MATCHES "^CaptureStress\\.")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
