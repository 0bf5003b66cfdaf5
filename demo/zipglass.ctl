; ZIPGLASS demo configuration: door keys and viewer keys in one file.
; demo/run.sh starts the door in demo/scratch, so the directories below
; are relative to that one, and maps drive D: to the build directory.
BBSTYPE LOCAL
SYSOPFIRST Demo
SYSOPLAST Sysop
BBSNAME The ZIPGLASS Demo Board
STATUS ON
ARCHIVE DIRECTORY D:\ARCHIVERS
WORK DIRECTORY work
INACTIVITY TIMEOUT 10
