# Finds a Python interpreter that has numpy (and tells whether it has matplotlib), preferring the
# system one that Debian's python3-numpy installs into. Sets ZUDEDIV_PYTHON (empty when none) and
# ZUDEDIV_PYTHON_MATPLOTLIB.
if(NOT DEFINED ZUDEDIV_PYTHON)
  set(zudediv_python_found "")
  find_program(zudediv_path_python python3)
  foreach(candidate /usr/bin/python3 ${zudediv_path_python})
    if(EXISTS "${candidate}" AND NOT zudediv_python_found)
      execute_process(COMMAND "${candidate}" -c "import numpy" RESULT_VARIABLE has_numpy
                      OUTPUT_QUIET ERROR_QUIET)
      if(has_numpy EQUAL 0)
        set(zudediv_python_found "${candidate}")
      endif()
    endif()
  endforeach()
  set(ZUDEDIV_PYTHON "${zudediv_python_found}" CACHE FILEPATH "Python with numpy for the tools' tests")
endif()
if(ZUDEDIV_PYTHON)
  execute_process(COMMAND "${ZUDEDIV_PYTHON}" -c "import matplotlib" RESULT_VARIABLE has_matplotlib
                  OUTPUT_QUIET ERROR_QUIET)
  set(ZUDEDIV_PYTHON_MATPLOTLIB OFF)
  if(has_matplotlib EQUAL 0)
    set(ZUDEDIV_PYTHON_MATPLOTLIB ON)
  endif()
  message(STATUS "zudediv: tools tested with ${ZUDEDIV_PYTHON}")
else()
  message(STATUS "zudediv: no Python with numpy found; the tools' tests are not built")
endif()
