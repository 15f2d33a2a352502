# Read by ctest once a folder's tests are listed (see quillon_test_schedule in
# cmake/Quillon.cmake); names that ctest does not know are passed over.

# Tests that need the machine to themselves: they measure real time (picture
# spacing, real-time encoding) and fail when other tests take the cores.
set_tests_properties(
  CCaptureDevEnumerator.CaptureManagerRunsTheDriversCardByItsPath
  PROPERTIES RUN_SERIAL TRUE)
