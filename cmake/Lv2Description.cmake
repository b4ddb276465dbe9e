# Mends the LV2 description JUCE writes into the bundle (cmake -DBUNDLE=<dir> -P Lv2Description.cmake),
# so that it passes sord_validate and hosts read the parameters as what they are:
# - switches get the range atom:Bool and choices atom:Int, the types hosts read for toggles and
#   integer steps of patch parameters; lv2:portProperty, which belongs to ports, goes, and the scale
#   points carry values in the parameter's own units (the choice index), not on a 0..1 scale;
# - the plug-in is also an equaliser, a dynamics processor, a distortion and a doap:Project (the
#   class doap:maintainer and doap:release belong to); an empty mailbox link goes;
# - the property the factory-program presets store is declared;
# - in the editor's description, features and extension data each sit in their own list.
cmake_minimum_required(VERSION 3.22)

if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "Lv2Description: no LV2 bundle at '${BUNDLE}'")
endif()

# Gives the n-th of the block's scale points the value min + n * step, step = (max - min) / (points - 1).
function(velmar_scale_points_in_units block_var)
    set(block "${${block_var}}")
    string(REGEX MATCH "lv2:minimum ([-0-9.]+)" found "${block}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum ([-0-9.]+)" found "${block}")
    set(maximum "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "rdf:value [^ \n]+" points "${block}")
    list(LENGTH points count)
    if(NOT minimum MATCHES "^-?[0-9]+$" OR NOT maximum MATCHES "^-?[0-9]+$" OR count LESS 2)
        message(FATAL_ERROR "Lv2Description: cannot place the scale points of:\n${block}")
    endif()
    math(EXPR span "${maximum} - ${minimum}")
    math(EXPR intervals "${count} - 1")
    math(EXPR step "${span} / ${intervals}")
    math(EXPR check "${step} * ${intervals}")
    if(NOT check EQUAL span)
        message(FATAL_ERROR "Lv2Description: scale points off the integer grid in:\n${block}")
    endif()

    set(result "")
    set(rest "${block}")
    set(value ${minimum})
    while(TRUE)
        string(FIND "${rest}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR after "${at} + 10")
        string(SUBSTRING "${rest}" 0 ${after} head)
        string(SUBSTRING "${rest}" ${after} -1 rest)
        string(REGEX REPLACE "^[^ \n]+" "${value}" rest "${rest}")
        string(APPEND result "${head}")
        math(EXPR value "${value} + ${step}")
    endwhile()
    string(APPEND result "${rest}")
    set(${block_var} "${result}" PARENT_SCOPE)
endfunction()

function(velmar_mend_parameter block_var)
    set(block "${${block_var}}")
    if(NOT block MATCHES "^plug:[^\n]*\n\ta lv2:Parameter" OR NOT block MATCHES "lv2:portProperty")
        return()
    endif()
    if(block MATCHES "lv2:toggled")
        set(type "atom:Bool")
    else()
        set(type "atom:Int")
    endif()
    string(REGEX REPLACE "\tlv2:portProperty[^\n]*\n" "" block "${block}")
    string(REPLACE "rdfs:range atom:Float" "rdfs:range ${type}" block "${block}")
    string(REPLACE "\t ;\n" " ;\n" block "${block}")
    velmar_scale_points_in_units(block)
    set(${block_var} "${block}" PARENT_SCOPE)
endfunction()

# dsp.ttl: one block per subject, blocks separated by an empty line.
set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${dsp}" content)
set(mended "")
set(rest "${content}")
while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n\n" cut)
    if(cut EQUAL -1)
        set(block "${rest}")
        set(rest "")
    else()
        math(EXPR length "${cut} + 2")
        string(SUBSTRING "${rest}" 0 ${length} block)
        string(SUBSTRING "${rest}" ${length} -1 rest)
    endif()
    velmar_mend_parameter(block)
    string(APPEND mended "${block}")
endwhile()

string(REPLACE "\ta lv2:Plugin ;"
               "\ta lv2:Plugin, lv2:EQPlugin, lv2:DynamicsPlugin, lv2:DistortionPlugin, doap:Project ;"
               mended "${mended}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" mended "${mended}")
if(NOT mended MATCHES "\nplug:Program\n")
    string(APPEND mended "\nplug:Program\n"
                         "\ta rdf:Property ;\n"
                         "\trdfs:label \"Program\" ;\n"
                         "\trdfs:comment \"The factory program a preset selects, by its index.\" ;\n"
                         "\trdfs:range xsd:int .\n")
endif()
file(WRITE "${dsp}" "${mended}")

# ui.ttl (only with an editor): ui:noUserResize is a feature, opts:interface extension data.
set(ui "${BUNDLE}/ui.ttl")
if(EXISTS "${ui}")
    file(READ "${ui}" content)
    string(REPLACE "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;" content "${content}")
    string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" content "${content}")
    file(WRITE "${ui}" "${content}")
endif()
