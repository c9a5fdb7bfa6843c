# The Bluetooth host's logic apart from the program's entry, so that tests and
# benchmarks drive it in-process.
add_library(velnor_native_bt_host
  bt_service_message.cpp
  scan_control.cpp
  seen_expiry.cpp
  speed_request.cpp
  task_group.cpp)
target_link_libraries(velnor_native_bt_host PUBLIC velnor_native_bt_lib velnor_nativemessaging bluetooth)

velnor_add_tests(NAME velnor_native_bt_message_tests
  SOURCES bt_service_message_test.cpp speed_request_test.cpp
  LIBS velnor_native_bt_host)

velnor_add_tests(NAME velnor_native_bt_timer_tests
  SOURCES task_group_test.cpp seen_expiry_test.cpp
  LIBS velnor_native_bt_host
  LABELS threads)

velnor_add_tests(NAME velnor_native_bt_scan_tests
  SOURCES scan_control_test.cpp
  LIBS velnor_native_bt_host winrt_sim
  LABELS threads)
