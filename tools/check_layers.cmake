# Fails when the compiler, building the tree, opens for a file of one layer a file that
# is not of its own layer or one below it: a higher layer's, or one of the tree beside
# the layers (tests, tools, fuzz, bench), which all sit on top of them.
# cmake -DQL_SOURCE_DIR=<tree> -DQL_BUILD_DIR=<build> -DQL_LAYERS=platform,assets,...
#       [-DQL_JOBS=<compilers at once>] -P tools/check_layers.cmake
#
# Every translation unit of the build's compile_commands.json is preprocessed again with
# its own command and -H, with which the compiler lists each file it opens, nested by
# depth. However an include is written (through a macro, with a comment or a continued
# line inside, as #import, in a file of any name), the file opened decides: its links
# followed, its folder under the tree gives its layer. Two rules:
#  - a file of a layer opens only files of its own layer or lower ones;
#  - a translation unit of a layer opens, at any depth, only those (this catches a road
#    through a file of no layer, such as a generated header).
# Files outside the tree and those of the build folder (generated ones) are left alone.
cmake_minimum_required(VERSION 3.25)
if(NOT QL_SOURCE_DIR OR NOT QL_BUILD_DIR OR NOT QL_LAYERS)
  message(FATAL_ERROR "usage: cmake -DQL_SOURCE_DIR=<tree> -DQL_BUILD_DIR=<build> -DQL_LAYERS=<a,b,...> "
                      "[-DQL_JOBS=n] -P check_layers.cmake")
endif()
if(NOT QL_JOBS)
  set(QL_JOBS 6)
endif()
string(REPLACE "," ";" QL_LAYERS "${QL_LAYERS}")
list(LENGTH QL_LAYERS above_all)
set(rank 0)
foreach(layer ${QL_LAYERS})
  set(rank_of_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()
file(REAL_PATH "${QL_SOURCE_DIR}" root)
file(REAL_PATH "${QL_BUILD_DIR}" build)
set(db "${build}/compile_commands.json")
if(NOT EXISTS "${db}")
  message(FATAL_ERROR "${db} is missing: the build is configured without CMAKE_EXPORT_COMPILE_COMMANDS")
endif()
file(READ "${db}" json)
string(JSON units LENGTH "${json}")
if(units EQUAL 0)
  message(FATAL_ERROR "${db} holds no translation unit")
endif()

# Sets <out>_rank and <out>_rel for an absolute path: the rank of its layer, one above
# all layers for another file of the tree, -1 for a file left alone; and its path under
# the tree.
macro(classify path out)
  string(MD5 _key "${path}")
  if(NOT DEFINED seen_${_key})
    file(REAL_PATH "${path}" _real)
    set(seen_${_key} -1)
    set(rel_${_key} "")
    string(FIND "${_real}/" "${build}/" _in_build)
    string(FIND "${_real}" "${root}/" _in_root)
    if(NOT _in_build EQUAL 0 AND _in_root EQUAL 0)
      file(RELATIVE_PATH rel_${_key} "${root}" "${_real}")
      string(REGEX REPLACE "/.*$" "" _top "${rel_${_key}}")
      if(DEFINED rank_of_${_top} AND NOT rel_${_key} STREQUAL _top)
        set(seen_${_key} ${rank_of_${_top}})
      else()
        set(seen_${_key} ${above_all})
      endif()
    endif()
  endif()
  set(${out}_rank ${seen_${_key}})
  set(${out}_rel "${rel_${_key}}")
endmacro()

# The layer of a rank, or what lies above them all.
macro(rank_name rank out)
  if(${rank} LESS above_all)
    list(GET QL_LAYERS ${rank} _layer)
    set(${out} "layer ${_layer}")
  else()
    set(${out} "outside the layers")
  endif()
endmacro()

set(work "${build}/check_layers")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
# Runs the compiler in the unit's folder, its -H list into a file after the unit's
# folder and name (lines, not ";", which would split the command's list).
set(run_one [=[cd "$1" || exit 125
printf '=dir %s\n=unit %s\n' "$1" "$2" >"$3"
out=$3
shift 3
exec "$@" 2>>"$out"]=])
set(problems 0)
set(lists "")
math(EXPR last "${units} - 1")
foreach(first RANGE 0 ${last} ${QL_JOBS})
  math(EXPR batch_end "${first} + ${QL_JOBS} - 1")
  if(batch_end GREATER last)
    set(batch_end ${last})
  endif()
  # One batch of units, their compilers side by side (the commands of one
  # execute_process all run at once).
  set(pipeline "")
  set(batch "")
  foreach(i RANGE ${first} ${batch_end})
    string(JSON entry GET "${json}" ${i})
    string(JSON dir GET "${entry}" directory)
    string(JSON file GET "${entry}" file)
    string(JSON command ERROR_VARIABLE no_command GET "${entry}" command)
    if(no_command)
      message(FATAL_ERROR "${db}: entry ${i} has no \"command\"")
    endif()
    separate_arguments(args UNIX_COMMAND "${command}")
    # Only the preprocessor, with nothing written but the list: no object, no
    # dependency file of the build's.
    set(kept "")
    set(skip_next 0)
    foreach(a IN LISTS args)
      if(skip_next)
        set(skip_next 0)
      elseif(a MATCHES "^-(o|MT|MF|MQ)$")
        set(skip_next 1)
      elseif(NOT a MATCHES "^-(c|MD|MMD|MP|o.+|MF.+|MT.+|MQ.+)$")
        list(APPEND kept "${a}")
      endif()
    endforeach()
    list(APPEND pipeline COMMAND sh -c "${run_one}" sh "${dir}" "${file}" "${work}/${i}.txt" ${kept}
                                 -E -H -o /dev/null)
    list(APPEND batch ${i})
    set(file_${i} "${file}")
  endforeach()
  execute_process(${pipeline} RESULTS_VARIABLE results OUTPUT_QUIET)
  foreach(i IN LISTS batch)
    list(FIND batch ${i} at)
    list(GET results ${at} status)
    if(status EQUAL 0)
      list(APPEND lists "${work}/${i}.txt")
      continue()
    endif()
    set(text "")
    if(EXISTS "${work}/${i}.txt")
      file(READ "${work}/${i}.txt" text LIMIT 2000)
    endif()
    string(REGEX REPLACE "(^|\n)([.]+ |=dir |=unit )[^\n]*" "" text "${text}")
    set(name "${file_${i}}")
    string(FIND "${name}" "${root}/" in_root)
    if(in_root EQUAL 0)
      file(RELATIVE_PATH name "${root}" "${name}")
    endif()
    message(SEND_ERROR "${name}: the compiler failed (${status}):\n${text}")
    math(EXPR problems "${problems} + 1")
  endforeach()
endforeach()

# The lists to include steps, each once: "e<TAB>file<TAB>opened" for a file of the tree
# opened from another one, "u<TAB>unit<TAB>opened" for one opened from a file left alone.
# Paths outside the tree by their text are dropped here; those inside it are decided
# below, links followed.
set(pairs [=[
FNR == 1 { dir = substr($0, 6); next }
FNR == 2 { unit = substr($0, 7); if (substr(unit, 1, 1) != "/") unit = dir "/" unit; next }
!/^\.+ / { next }
{
    match($0, /^\.+ /)
    depth = RLENGTH - 1
    path = substr($0, RLENGTH + 1)
    if (substr(path, 1, 1) != "/")
        path = dir "/" path
    if (index(path, r1 "/") != 1 && index(path, r2 "/") != 1)
        path = ""
    at_depth[depth] = path
    if (path == "")
        next
    from = depth == 1 ? unit : at_depth[depth - 1]
    if (from == "" || index(from, b1 "/") == 1 || index(from, b2 "/") == 1)
        key = "u\t" unit "\t" path
    else
        key = "e\t" from "\t" path
    if (!(key in seen)) {
        seen[key] = 1
        print key
    }
}
]=])
string(REGEX REPLACE "/+$" "" given_root "${QL_SOURCE_DIR}")
string(REGEX REPLACE "/+$" "" given_build "${QL_BUILD_DIR}")
set(steps "")
if(lists)
  execute_process(COMMAND awk -v "r1=${root}" -v "r2=${given_root}" -v "b1=${build}" -v "b2=${given_build}"
                          "${pairs}" ${lists}
                  OUTPUT_VARIABLE steps RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "awk failed (${status}) on the compiler's lists")
  endif()
endif()
file(REMOVE_RECURSE "${work}")

set(faults "")
string(REPLACE "\n" ";" steps "${steps}")
foreach(step IN LISTS steps)
  if(NOT step MATCHES "^([eu])\t([^\t]+)\t(.+)$")
    continue()
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(to "${CMAKE_MATCH_3}")
  classify("${CMAKE_MATCH_2}" from)
  classify("${to}" child)
  if(child_rank LESS 0 OR from_rank LESS 0 OR from_rank GREATER_EQUAL above_all OR NOT child_rank GREATER from_rank)
    continue()
  endif()
  rank_name(${from_rank} from_what)
  rank_name(${child_rank} child_what)
  if(kind STREQUAL "e")
    list(APPEND faults "${from_rel} (${from_what}) includes ${child_rel} (${child_what})")
  else()
    list(APPEND faults "${from_rel} (${from_what}) opens ${child_rel} (${child_what}) through a file of no layer")
  endif()
endforeach()

list(REMOVE_DUPLICATES faults)
foreach(f IN LISTS faults)
  message(SEND_ERROR "${f}")
endforeach()
list(LENGTH faults fault_count)
if(problems GREATER 0)
  message(FATAL_ERROR "${problems} translation unit(s) could not be preprocessed")
endif()
if(fault_count GREATER 0)
  message(FATAL_ERROR "${fault_count} include(s) run upward")
endif()
message(STATUS "every file the compiler opens runs down the layers (${units} translation units): ${QL_LAYERS}")
