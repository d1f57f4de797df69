# Faults of the line, the meter and the host: one table, run under Wine.
windows_test_program(faults_test faults_test.cpp fault_table.cpp)
wine_test(faults_test faults_test)
