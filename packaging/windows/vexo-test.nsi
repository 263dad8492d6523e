; The Windows installer of Vexo Test, built by scripts/installer_windows.sh:
;   makensis -DVEXO_VERSION=X.Y.Z -DVEXO_FILES=files.nsh -DVEXO_LICENSE=licence.txt
;            -DVEXO_ICON=vexo-test.ico -DVEXO_WIZARD=wizard.bmp -DVEXO_OUT=setup.exe vexo-test.nsi
; VEXO_ICON is the installer's and uninstaller's icon, VEXO_WIZARD the picture beside the
; welcome and finish pages (164 x 314 pixels).
; files.nsh (written by that script) names the programs and texts to install:
;   !define VEXO_HAVE_WINDOW            when vexo-test.exe is among them
;   !define VEXO_HAVE_MONITOR           when vexo-monitor.exe is among them
;   !macro VexoInstallFiles / !macroend  File lines
;   !macro VexoRemoveFiles / !macroend   the matching Delete lines
; so that this script installs whatever it is given and the uninstaller removes exactly that.
;
; Command line (besides NSIS's own /S and /D=FOLDER):
;   /ALLUSERS   for every user of the machine (needs an administrator): Program Files, the
;               common Start menu, HKLM; the default is the current user, no administrator
;   /PATH       adds the folder to PATH (the user's, or with /ALLUSERS the machine's)
; The pages offer the same: welcome, licence, for whom, the PATH entry, folder, progress, finish.
Unicode true
; The programs are 64-bit; so is the installer, which then sees the 64-bit registry and folders.
Target amd64-unicode
SetCompressor /SOLID lzma
; The files keep their stored times, which the build sets to those of the last commit.
SetDateSave on
RequestExecutionLevel user
ManifestDPIAware true

!macro VexoNeed Name
  !ifndef ${Name}
    !error "${Name} is not defined: scripts/installer_windows.sh builds this script"
  !endif
!macroend
!insertmacro VexoNeed VEXO_VERSION
!insertmacro VexoNeed VEXO_FILES
!insertmacro VexoNeed VEXO_LICENSE
!insertmacro VexoNeed VEXO_ICON
!insertmacro VexoNeed VEXO_WIZARD
!insertmacro VexoNeed VEXO_OUT
!include "${VEXO_FILES}"

!define VEXO_NAME "Vexo Test"
!define VEXO_MONITOR_NAME "Vexo Monitor"
!define VEXO_PUBLISHER "Vexo Test developers"
!define VEXO_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VexoTest"
!define VEXO_USER_ENV "Environment"
!define VEXO_MACHINE_ENV "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "nsDialogs.nsh"

Name "${VEXO_NAME}"
OutFile "${VEXO_OUT}"
InstallDir "$LOCALAPPDATA\Programs\${VEXO_NAME}"
BrandingText "${VEXO_NAME} ${VEXO_VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

; A four-part version resource: the release's three parts and 0.
VIProductVersion "${VEXO_VERSION}.0"
VIFileVersion "${VEXO_VERSION}.0"
VIAddVersionKey "ProductName" "${VEXO_NAME}"
VIAddVersionKey "CompanyName" "${VEXO_PUBLISHER}"
VIAddVersionKey "FileDescription" "${VEXO_NAME} ${VEXO_VERSION} setup"
VIAddVersionKey "FileVersion" "${VEXO_VERSION}"
VIAddVersionKey "ProductVersion" "${VEXO_VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence, ${VEXO_PUBLISHER}"

Var AllUsers ; 1 with /ALLUSERS, or for anyone on the page that asks
Var PathAdded ; 1 when this install put the folder into PATH
Var UserDir ; the default folder of an install for the current user
Var ScopeMe ; the radio buttons of the page that asks for whom
Var ScopeAll

; What the welcome and finish pages name: the windows the Start menu gets.
!ifdef VEXO_HAVE_WINDOW & VEXO_HAVE_MONITOR
  !define VEXO_WINDOWS "the windows Vexo Test and Vexo Monitor"
  !define VEXO_MENU "Vexo Test and Vexo Monitor are in the Start menu."
!else ifdef VEXO_HAVE_WINDOW
  !define VEXO_WINDOWS "the window Vexo Test"
  !define VEXO_MENU "Vexo Test is in the Start menu."
!else
  !define VEXO_WINDOWS "no window"
  !define VEXO_MENU "The programs are in $INSTDIR."
!endif

!define MUI_ICON "${VEXO_ICON}"
!define MUI_UNICON "${VEXO_ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${VEXO_WIZARD}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "This installs ${VEXO_NAME} ${VEXO_VERSION} for the Vexo device board: ${VEXO_WINDOWS}, and the command-line programs vexo-cli and vexo-board.$\r$\n$\r$\nBy default it installs for you alone, without administrator rights.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
; MIT asks nothing of those who only use the programs: the page shows the licence and goes on.
; In the spelling of the licence's own texts, which say "licence".
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "Please read the licence of ${VEXO_NAME} before installing it."
!define MUI_LICENSEPAGE_TEXT_TOP "The licence, then the notices of the code built into the programs:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "${VEXO_NAME} is free software under the MIT licence. $_CLICK"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${VEXO_LICENSE}"
Page custom VexoScopePage VexoScopeLeave
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
; The progress stays on the screen until Next, so that an error in it can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${VEXO_NAME} has been installed. ${VEXO_MENU}$\r$\n$\r$\nClick Finish to close Setup."
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${VEXO_NAME} will be removed from the folder below. Your settings (vexo-test.ini) are kept."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---- For whom: the current user (the default) or anyone -----------------------------------

; The folder follows the choice unless the user named another.
Function VexoForAllUsers
  StrCpy $AllUsers 1
  ${If} $INSTDIR == $UserDir
    StrCpy $INSTDIR "$PROGRAMFILES64\${VEXO_NAME}"
  ${EndIf}
  SetShellVarContext all
FunctionEnd

Function VexoForMe
  StrCpy $AllUsers 0
  ${If} $INSTDIR == "$PROGRAMFILES64\${VEXO_NAME}"
    StrCpy $INSTDIR $UserDir
  ${EndIf}
  SetShellVarContext current
FunctionEnd

; 1 in $R1 when this user is an administrator.
!macro VexoIsAdmin
  UserInfo::GetAccountType
  Pop $R1
  ${If} $R1 == "Admin"
    StrCpy $R1 1
  ${Else}
    StrCpy $R1 0
  ${EndIf}
!macroend

Function VexoScopePage
  !insertmacro MUI_HEADER_TEXT "Choose Users" "Choose for whom to install ${VEXO_NAME}."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 20u "Install ${VEXO_NAME} for:"
  Pop $0
  ${NSD_CreateRadioButton} 10u 24u 290u 14u "&Only me: no administrator rights needed"
  Pop $ScopeMe
  ${NSD_AddStyle} $ScopeMe ${WS_GROUP}
  ${NSD_CreateRadioButton} 10u 42u 290u 14u "&Anyone who uses this computer: needs an administrator"
  Pop $ScopeAll
  ; The label ends the radio buttons' group, within which the arrow keys move.
  ${NSD_CreateLabel} 0 68u 100% 60u "Only me: the folder $UserDir, your Start menu and, if chosen, your PATH.$\r$\n$\r$\nAnyone: the folder $PROGRAMFILES64\${VEXO_NAME}, the Start menu of all users and, if chosen, the PATH of the computer."
  Pop $0
  ${NSD_AddStyle} $0 ${WS_GROUP}
  ${If} $AllUsers == 1
    ${NSD_Check} $ScopeAll
    ${NSD_SetFocus} $ScopeAll
  ${Else}
    ${NSD_Check} $ScopeMe
    ${NSD_SetFocus} $ScopeMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function VexoScopeLeave
  ${NSD_GetState} $ScopeAll $0
  ${If} $0 == ${BST_CHECKED}
    !insertmacro VexoIsAdmin
    ${If} $R1 != 1
      MessageBox MB_ICONSTOP "An install for all users needs an administrator."
      Abort ; stays on the page
    ${EndIf}
    Call VexoForAllUsers
  ${Else}
    Call VexoForMe
  ${EndIf}
FunctionEnd

; ---- PATH: one entry, added once and removed exactly -------------------------------------

; NSIS strings hold NSIS_MAX_STRLEN characters: a longer PATH would come back cut short and be
; written back so. Such a PATH is left alone, and the installer says so.
!define VEXO_PATH_ROOM 8

; Reads PATH of the install's scope into $0; $1 is 1 when it fits in a string, else 0. A value
; too long comes back from ReadRegStr as nothing, with the error flag, as an absent one does:
; the names of the key's values tell them apart.
!macro VexoReadPathFrom Root Key
  ClearErrors
  ReadRegStr $0 ${Root} "${Key}" "Path"
  ${If} ${Errors}
    StrCpy $0 ""
    StrCpy $1 1
    StrCpy $2 0
    ${Do}
      ClearErrors
      EnumRegValue $9 ${Root} "${Key}" $2
      ${If} ${Errors}
      ${OrIf} $9 == ""
        ${ExitDo}
      ${EndIf}
      ${If} $9 == "Path"
        StrCpy $1 0
        ${ExitDo}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    Return
  ${EndIf}
!macroend

!macro VexoReadPath un
Function ${un}VexoReadPath
  ${If} $AllUsers == 1
    !insertmacro VexoReadPathFrom HKLM "${VEXO_MACHINE_ENV}"
  ${Else}
    !insertmacro VexoReadPathFrom HKCU "${VEXO_USER_ENV}"
  ${EndIf}
  StrLen $1 $0
  IntOp $2 ${NSIS_MAX_STRLEN} - ${VEXO_PATH_ROOM}
  ${If} $1 >= $2
    StrCpy $1 0
  ${Else}
    StrCpy $1 1
  ${EndIf}
FunctionEnd

Function ${un}VexoWritePath
  ${If} $AllUsers == 1
    ${If} $0 == ""
      DeleteRegValue HKLM "${VEXO_MACHINE_ENV}" "Path"
    ${Else}
      WriteRegExpandStr HKLM "${VEXO_MACHINE_ENV}" "Path" $0
    ${EndIf}
  ${Else}
    ${If} $0 == ""
      DeleteRegValue HKCU "${VEXO_USER_ENV}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${VEXO_USER_ENV}" "Path" $0
    ${EndIf}
  ${EndIf}
  ; Explorer and the programs that listen read the environment again; new ones get it anyway.
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

; $0 without the entries equal to $INSTDIR (case aside, as Windows compares folders), in order;
; $3 is the number removed.
Function ${un}VexoDropEntry
  StrCpy $3 0
  StrCpy $4 "" ; the result
  StrCpy $5 "" ; the entry being read
  StrCpy $6 0  ; position
  StrLen $7 $0
  ${Do}
    ${If} $6 < $7
      StrCpy $8 $0 1 $6
    ${Else}
      StrCpy $8 ";"
    ${EndIf}
    ${If} $8 == ";"
      ${If} $5 == "$INSTDIR"
      ${OrIf} $5 == "$INSTDIR\"
        IntOp $3 $3 + 1
      ${ElseIf} $5 != ""
        ${If} $4 == ""
          StrCpy $4 $5
        ${Else}
          StrCpy $4 "$4;$5"
        ${EndIf}
      ${EndIf}
      StrCpy $5 ""
    ${Else}
      StrCpy $5 "$5$8"
    ${EndIf}
    IntOp $6 $6 + 1
  ${LoopUntil} $6 > $7
  StrCpy $0 $4
FunctionEnd
!macroend
!insertmacro VexoReadPath ""
!insertmacro VexoReadPath "un."

; ---- Install ------------------------------------------------------------------------------

Section "${VEXO_NAME} (required)" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro VexoInstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; One entry for each window at the top of the Start menu's programs, as Windows 10 and later
  ; lay them out, each with its program's own icon.
!ifdef VEXO_HAVE_WINDOW
  CreateShortcut "$SMPROGRAMS\${VEXO_NAME}.lnk" "$INSTDIR\vexo-test.exe" "" "$INSTDIR\vexo-test.exe" 0
!endif
!ifdef VEXO_HAVE_MONITOR
  CreateShortcut "$SMPROGRAMS\${VEXO_MONITOR_NAME}.lnk" "$INSTDIR\vexo-monitor.exe" "" "$INSTDIR\vexo-monitor.exe" 0
!endif

  ; SHCTX is HKLM for all users, HKCU otherwise.
  WriteRegStr SHCTX "${VEXO_KEY}" "DisplayName" "${VEXO_NAME}"
  WriteRegStr SHCTX "${VEXO_KEY}" "DisplayVersion" "${VEXO_VERSION}"
  WriteRegStr SHCTX "${VEXO_KEY}" "Publisher" "${VEXO_PUBLISHER}"
  WriteRegStr SHCTX "${VEXO_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${VEXO_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${VEXO_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef VEXO_HAVE_WINDOW
  WriteRegStr SHCTX "${VEXO_KEY}" "DisplayIcon" '"$INSTDIR\vexo-test.exe",0'
!endif
  WriteRegDWORD SHCTX "${VEXO_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${VEXO_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  IntFmt $R0 "0x%08X" $R0
  WriteRegDWORD SHCTX "${VEXO_KEY}" "EstimatedSize" $R0
SectionEnd

Section /o "Add the folder to PATH" SecPath
  Call VexoReadPath
  ${If} $1 == 0
    MessageBox MB_ICONEXCLAMATION "PATH is too long to be changed safely here; add $INSTDIR to it by hand." /SD IDOK
    Return
  ${EndIf}
  StrCpy $R0 $0
  Call VexoDropEntry
  ${If} $3 > 0
    ; Already there (a reinstall, or the user's own entry): not ours to remove later, unless
    ; an earlier install of ours put it there.
    ReadRegDWORD $PathAdded SHCTX "${VEXO_KEY}" "PathEntry"
    Return
  ${EndIf}
  ; Nor may the folder make it too long.
  StrLen $1 $R0
  StrLen $2 $INSTDIR
  IntOp $1 $1 + $2
  IntOp $2 ${NSIS_MAX_STRLEN} - ${VEXO_PATH_ROOM}
  ${If} $1 >= $2
    MessageBox MB_ICONEXCLAMATION "PATH is too long to be changed safely here; add $INSTDIR to it by hand." /SD IDOK
    Return
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $0 "$INSTDIR"
  ${Else}
    StrCpy $0 "$R0;$INSTDIR"
  ${EndIf}
  Call VexoWritePath
  StrCpy $PathAdded 1
SectionEnd

Section "-Record the PATH entry"
  ${If} $PathAdded == 1
    WriteRegDWORD SHCTX "${VEXO_KEY}" "PathEntry" 1
  ${EndIf}
SectionEnd

LangString DESC_SecMain ${LANG_ENGLISH} "The programs and their texts."
LangString DESC_SecPath ${LANG_ENGLISH} "A new command prompt finds vexo-cli and vexo-board. The uninstaller removes the entry."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DESC_SecMain)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; After the sections, whose numbers it uses.
Function .onInit
  ${GetParameters} $R0
  ; Taken while $LOCALAPPDATA is still the user's.
  SetShellVarContext current
  StrCpy $UserDir "$LOCALAPPDATA\Programs\${VEXO_NAME}"
  StrCpy $AllUsers 0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    !insertmacro VexoIsAdmin
    ${If} $R1 != 1
      MessageBox MB_ICONSTOP "An install for all users needs an administrator." /SD IDOK
      SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    ; Unless /D named a folder.
    Call VexoForAllUsers
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

; ---- Uninstall ----------------------------------------------------------------------------

Function un.onInit
  ; An install for all users recorded this folder under HKLM.
  StrCpy $AllUsers 0
  ReadRegStr $R0 HKLM "${VEXO_KEY}" "InstallLocation"
  ${If} $R0 == "$INSTDIR"
    !insertmacro VexoIsAdmin
    ${If} $R1 != 1
      MessageBox MB_ICONSTOP "This install for all users is removed by an administrator." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $PathAdded SHCTX "${VEXO_KEY}" "PathEntry"
  ${If} $PathAdded == 1
    Call un.VexoReadPath
    ${If} $1 == 1
      Call un.VexoDropEntry
      ${If} $3 > 0
        Call un.VexoWritePath
      ${EndIf}
    ${EndIf}
  ${EndIf}

!ifdef VEXO_HAVE_WINDOW
  Delete "$SMPROGRAMS\${VEXO_NAME}.lnk"
!endif
!ifdef VEXO_HAVE_MONITOR
  Delete "$SMPROGRAMS\${VEXO_MONITOR_NAME}.lnk"
!endif
  !insertmacro VexoRemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: anything the user put into the folder stays, and so does the folder then.
  RMDir "$INSTDIR"
  ; The settings (%APPDATA%\vexo-test.ini) are the user's, kept for a later install.
  DeleteRegKey SHCTX "${VEXO_KEY}"
SectionEnd
