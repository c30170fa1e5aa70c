@ECHO OFF
REM Tosses the mail that came in, then lets Quillfer route the netmail: run
REM it when the mailer has received mail (from its event for "mail
REM received"). Edit the two lines marked EDIT: your tosser's command, and
REM where QUILLFER.EXE and its configuration are. The status of this file
REM is 0 when all went well and 1 otherwise, for the program that runs it.
SETLOCAL

REM EDIT: the tosser, with what it needs to toss the inbound packets.
C:\FIDO\TOSSER.EXE TOSS
REM A tosser ends with ERRORLEVEL 0 when all went well: route only then.
IF ERRORLEVEL 1 GOTO TOSSFAIL

REM EDIT: Quillfer and its configuration. With -q only warnings and errors
REM are shown; the LOG file gets everything, as always.
C:\FIDO\QUILLFER.EXE -q C:\FIDO\QUILLFER.CFG
REM IF ERRORLEVEL n holds for n and every status above it, so the highest
REM comes first: 255 an error Quillfer reported, 100 to 217 a run-time
REM error report (I/O error, crash, out of memory), 1 a message it could
REM not read left in a netmail area; 0 all moved.
IF ERRORLEVEL 255 GOTO QFERROR
IF ERRORLEVEL 100 GOTO QFFAULT
IF ERRORLEVEL 1 GOTO QFWARN
EXIT /B 0

:TOSSFAIL
ECHO The tosser failed, so Quillfer was not run.
EXIT /B 1
:QFERROR
ECHO Quillfer stopped at an error (its Error: line and its log say which);
ECHO the mail it did not move waits for the next run.
EXIT /B 1
:QFFAULT
ECHO Quillfer ended with a run-time error (see its report and its log).
EXIT /B 1
:QFWARN
ECHO Quillfer left a message it could not read (its log names it).
EXIT /B 1
