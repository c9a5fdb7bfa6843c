# The Bluetooth host's logic apart from the program's entry, so that tests and
# benchmarks drive it in-process.
add_library(velnor_native_bt_host
  bt_host_service.cpp
  bt_service_message.cpp
  device_connections.cpp
  host_device_factory.cpp
  scan_control.cpp
  seen_expiry.cpp
  speed_lanes.cpp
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

add_executable(velnor-native-bt main.cpp)
target_link_libraries(velnor-native-bt PRIVATE velnor_native_bt_host)

# End to end: the binary above over pipes, against the simulated radio.
velnor_add_tests(NAME velnor_native_bt_e2e_tests
  SOURCES e2e/bt_host_e2e_test.cpp e2e/driver_sweep_e2e_test.cpp e2e/running_bt_host.cpp
  LIBS velnor_host_pipe velnor_native_bt_lib nlohmann_json::nlohmann_json
  LABELS threads)
target_compile_definitions(velnor_native_bt_e2e_tests PRIVATE
  VELNOR_NATIVE_BT_BINARY="$<TARGET_FILE:velnor-native-bt>"
  VELNOR_BT_WORLDS="${CMAKE_CURRENT_SOURCE_DIR}/e2e/worlds")
target_include_directories(velnor_native_bt_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(velnor_native_bt_e2e_tests velnor-native-bt)

velnor_add_tests(NAME velnor_native_bt_host_tests
  SOURCES bt_host_service_test.cpp
  LIBS velnor_native_bt_host winrt_sim
  LABELS threads)
