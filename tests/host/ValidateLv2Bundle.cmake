# Validates the built LV2 bundle's description against the LV2 schemas with sord_validate
# (cmake -DVALIDATOR=<sord_validate> -DBUNDLE=<dir> [-DSCHEMAS=<dir>] -P ValidateLv2Bundle.cmake).
if(NOT VALIDATOR OR NOT EXISTS "${VALIDATOR}")
    message(FATAL_ERROR "sord_validate was not found: install the package sordi (tools/setup.sh does)")
endif()
if(NOT SCHEMAS)
    set(SCHEMAS /usr/lib/lv2)
endif()
file(GLOB_RECURSE schemas "${SCHEMAS}/*.ttl")
if(NOT schemas)
    message(FATAL_ERROR "No LV2 schemas under ${SCHEMAS}: install the package lv2-dev (tools/setup.sh does)")
endif()
file(GLOB bundle "${BUNDLE}/*.ttl")
if(NOT bundle)
    message(FATAL_ERROR "No description files in the LV2 bundle at ${BUNDLE}")
endif()

execute_process(COMMAND "${VALIDATOR}" ${schemas} ${bundle}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The LV2 bundle's description does not validate")
endif()
