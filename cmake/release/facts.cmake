# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

# The release's facts as one file: the build writes it, and every step and
# test reads it.

# Text as a JSON string.
function(release_json_text out text)
  string(REGEX REPLACE "([\\\"])" "\\\\\\1" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The facts named, as one JSON object for every step and test:
# YESHELLO_<NAME> as "<name>", a list where the name ends in _FILES or _DIST
# (whose names are lower case, as keys).
function(release_facts out)
  set(facts "{}")
  foreach(variable IN LISTS ARGN)
    string(REGEX REPLACE "^YESHELLO_" "" key "${variable}")
    string(TOLOWER "${key}" key)
    if(variable MATCHES "_(FILES|DIST)$")
      set(items "")
      foreach(item IN LISTS ${variable})
        if(variable MATCHES "_DIST$")
          string(TOLOWER "${item}" item)
        endif()
        release_json_text(item "${item}")
        list(APPEND items "${item}")
      endforeach()
      list(JOIN items ", " value)
      set(value "[${value}]")
    else()
      release_json_text(value "${${variable}}")
    endif()
    string(JSON facts SET "${facts}" "${key}" "${value}")
  endforeach()
  set(${out} "${facts}" PARENT_SCOPE)
endfunction()

# The facts of a file of release_facts as variables again, for a step:
# "<name>" as YESHELLO_<NAME>.
macro(release_read_facts file)
  file(READ "${file}" facts)
  string(JSON count LENGTH "${facts}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON key MEMBER "${facts}" ${index})
    string(TOUPPER "YESHELLO_${key}" variable)
    string(JSON type TYPE "${facts}" "${key}")
    if(type STREQUAL "STRING")
      string(JSON ${variable} GET "${facts}" "${key}")
    elseif(type STREQUAL "ARRAY")
      set(${variable} "")
      string(JSON items LENGTH "${facts}" "${key}")
      set(item 0)
      while(item LESS items)
        string(JSON value GET "${facts}" "${key}" ${item})
        list(APPEND ${variable} "${value}")
        math(EXPR item "${item} + 1")
      endwhile()
    endif()
  endforeach()
endmacro()
