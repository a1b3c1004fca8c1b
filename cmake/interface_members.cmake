# Writes the member table of the dispatch interface (a C++ header) from the
# interface description. A member's dispatch id is its position in
# dispatchOrder, so ids never move when members are added later.
function(kq_generate_interface_members json output)
  string(JSON order_length LENGTH "${json}" dispatchOrder)
  set(order "")
  math(EXPR last "${order_length} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" dispatchOrder ${i})
    list(FIND order "${name}" seen)
    if(NOT seen EQUAL -1)
      message(FATAL_ERROR "interface description: ${name} twice in dispatchOrder")
    endif()
    list(APPEND order "${name}")
  endforeach()

  set(kinds string int16 int32 double bool variant)
  set(kind_codes String Int16 Int32 Double Bool Variant)
  set(params_text "")
  set(members_text "")
  set(param_index 0)
  set(described "")
  string(JSON group_count LENGTH "${json}" members)
  math(EXPR last_group "${group_count} - 1")
  foreach(g RANGE ${last_group})
    string(JSON group MEMBER "${json}" members ${g})
    string(JSON count LENGTH "${json}" members ${group})
    if(count EQUAL 0)
      continue()
    endif()
    math(EXPR last_member "${count} - 1")
    foreach(m RANGE ${last_member})
      string(JSON member GET "${json}" members ${group} ${m})
      string(JSON name GET "${member}" name)
      list(FIND order "${name}" position)
      if(position EQUAL -1)
        message(FATAL_ERROR "interface description: ${name} is not in dispatchOrder")
      endif()
      list(FIND described "${name}" seen)
      if(NOT seen EQUAL -1)
        message(FATAL_ERROR "interface description: ${name} described twice")
      endif()
      list(APPEND described "${name}")
      math(EXPR dispid "${position} + 1")

      string(JSON access ERROR_VARIABLE no_access GET "${member}" property)
      if(no_access)
        set(access "method")
        string(JSON type ERROR_VARIABLE no_type GET "${member}" returns)
        if(no_type)
          set(type "none")
        endif()
      else()
        string(JSON type GET "${member}" type)
      endif()
      if(type STREQUAL "none")
        set(type_code None)
      else()
        list(FIND kinds "${type}" k)
        if(k EQUAL -1)
          message(FATAL_ERROR "interface description: ${name} has the unknown type ${type}")
        endif()
        list(GET kind_codes ${k} type_code)
      endif()
      if(access STREQUAL "method")
        set(access_code Method)
      elseif(access STREQUAL "read")
        set(access_code PropertyRead)
      elseif(access STREQUAL "readwrite")
        set(access_code PropertyReadWrite)
      else()
        message(FATAL_ERROR "interface description: ${name} has the unknown access ${access}")
      endif()

      string(JSON param_count ERROR_VARIABLE no_params LENGTH "${member}" params)
      if(no_params)
        set(param_count 0)
      endif()
      if(param_count GREATER 8)
        message(FATAL_ERROR "interface description: ${name} has more than 8 parameters")
      endif()
      set(first_param ${param_index})
      if(param_count GREATER 0)
        math(EXPR last_param "${param_count} - 1")
        foreach(p RANGE ${last_param})
          string(JSON param GET "${member}" params ${p})
          string(JSON pname GET "${param}" name)
          string(JSON ptype GET "${param}" type)
          string(JSON pdir ERROR_VARIABLE no_dir GET "${param}" dir)
          if(no_dir)
            set(pdir in)
          endif()
          list(FIND kinds "${ptype}" k)
          if(k EQUAL -1)
            message(FATAL_ERROR "interface description: ${name}.${pname} has the unknown type ${ptype}")
          endif()
          list(GET kind_codes ${k} ptype_code)
          if(pdir STREQUAL "in")
            set(pdir_code In)
          elseif(pdir STREQUAL "inout")
            set(pdir_code InOut)
          elseif(pdir STREQUAL "out")
            set(pdir_code Out)
          else()
            message(FATAL_ERROR "interface description: ${name}.${pname} has the unknown direction ${pdir}")
          endif()
          string(APPEND params_text
                 "    {\"${pname}\", ArgType::${ptype_code}, ArgDir::${pdir_code}},\n")
          math(EXPR param_index "${param_index} + 1")
        endforeach()
      endif()
      string(APPEND members_text
             "    {\"${name}\", ${dispid}, Access::${access_code}, ArgType::${type_code}, "
             "${first_param}, ${param_count}},\n")
    endforeach()
  endforeach()
  if(param_index EQUAL 0)
    set(params_text "    {\"\", ArgType::None, ArgDir::In},\n")
  endif()

  file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT
"// Generated from interfaces/kqserver.json by CMake; edit that file instead.
#pragma once

#include \"server/com/member_spec.h\"

namespace kq::com {

inline constexpr int kDispatchOrderLength = ${order_length};

inline constexpr ParamSpec kDescribedParams[] = {
${params_text}};

inline constexpr MemberSpec kDescribedMembers[] = {
${members_text}};

}  // namespace kq::com
")
endfunction()
