# Included after each project() of the MinGW build: a -static program links archives, never the import
# library of a DLL (libpthread.dll.a beside libpthread.a would bring winpthread in twice).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
