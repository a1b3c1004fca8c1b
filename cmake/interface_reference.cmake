# Writes the reference of the dispatch interface for host developers (a
# Markdown text) from the interface description, the file the member table
# is generated from, so the two never disagree.
function(kq_write_interface_reference json output)
  string(JSON interface GET "${json}" interface)
  string(JSON prog_id GET "${json}" progId)
  string(JSON clsid GET "${json}" clsid)
  string(JSON version GET "${json}" interfaceVersion)
  string(JSON order_length LENGTH "${json}" dispatchOrder)
  set(order "")
  math(EXPR last "${order_length} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" dispatchOrder ${i})
    list(APPEND order "${name}")
  endforeach()

  set(text "# The members of ${interface}\n\n")
  string(APPEND text
    "Generated from `kqserver.json` (in the interfaces folder beside this text's\n"
    "package, `share/kqserver/interfaces`). The server object's ProgID is\n"
    "\"${prog_id}\", its class id ${clsid}, and `InterfaceVersion` is ${version}.\n"
    "Members are called by name (`GetIDsOfNames` compares without regard to\n"
    "case) or by their dispatch id, which never changes. Types: `string` (a\n"
    "BSTR: UTF-16 text), `int16`, `int32`, `double`, `bool`, `variant`. An\n"
    "`inout` argument is written back when the caller passes it by reference.\n"
    "A method's result is its `out retval`; a property's arguments are its\n"
    "indexes. See `host-guide.md` for what the members do in a run.\n\n"
    "A result `int16` is a status: 0 success, -1 failure, -2 no application\n"
    "loaded, -20 no item of that name, -21 an item of another kind; the codes a\n"
    "member adds are named with it. Rows, values and entries are numbered as\n"
    "each member says (0-based rows, 1-based value numbers).\n")
  set(count 0)
  string(JSON group_count LENGTH "${json}" members)
  math(EXPR last_group "${group_count} - 1")
  foreach(g RANGE ${last_group})
    string(JSON group MEMBER "${json}" members ${g})
    string(JSON member_count LENGTH "${json}" members ${group})
    if(member_count EQUAL 0)
      continue()
    endif()
    string(APPEND text "\n## ${group}\n\n| member | id | kind | arguments | result | what it does |\n|---|---|---|---|---|---|\n")
    math(EXPR last_member "${member_count} - 1")
    foreach(m RANGE ${last_member})
      string(JSON member GET "${json}" members ${group} ${m})
      string(JSON name GET "${member}" name)
      # Every member says what it does, so the reference never lists a bare
      # signature.
      string(JSON doc ERROR_VARIABLE no_doc GET "${member}" doc)
      if(no_doc OR doc STREQUAL "")
        message(FATAL_ERROR "interface description: ${name} has no doc")
      endif()
      list(FIND order "${name}" position)
      math(EXPR dispid "${position} + 1")
      string(JSON access ERROR_VARIABLE no_access GET "${member}" property)
      if(no_access)
        set(kind "method")
        string(JSON result ERROR_VARIABLE no_result GET "${member}" returns)
        if(no_result)
          set(result "none")
        endif()
      else()
        if(access STREQUAL "readwrite")
          set(kind "property, read and write")
        else()
          set(kind "property, read only")
        endif()
        string(JSON result GET "${member}" type)
      endif()
      set(arguments "")
      string(JSON param_count ERROR_VARIABLE no_params LENGTH "${member}" params)
      if(NOT no_params AND param_count GREATER 0)
        math(EXPR last_param "${param_count} - 1")
        foreach(p RANGE ${last_param})
          string(JSON pname GET "${member}" params ${p} name)
          string(JSON ptype GET "${member}" params ${p} type)
          string(JSON pdir ERROR_VARIABLE no_dir GET "${member}" params ${p} dir)
          set(argument "${pname}: ${ptype}")
          if(NOT no_dir AND NOT pdir STREQUAL "in")
            string(APPEND argument " (${pdir})")
          endif()
          list(APPEND arguments "${argument}")
        endforeach()
      endif()
      list(JOIN arguments ", " arguments)
      if(arguments STREQUAL "")
        set(arguments "none")
      endif()
      string(APPEND text "| `${name}` | ${dispid} | ${kind} | ${arguments} | ${result} | ${doc} |\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
  string(APPEND text "\n${count} members.\n")
  file(CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)
endfunction()
