; The Windows installer: varnolink.exe under Program Files, a Start-menu
; entry with the program's icon, and an uninstaller that Settings > Apps
; (Add/Remove Programs) lists. Made by scripts/package-windows, which gives:
;   VERSION       the project's version, e.g. 1.0
;   VERSION_QUAD  the same in four numbers, e.g. 1.0.0.0
;   EXE           the varnolink.exe to install (linked statically: no DLLs beside it)
;   ICON          the application icon (.ico) rendered from the SVG
;   OUTFILE       the installer to write
; Run with /S it installs silently; the uninstaller takes /S as well.

Unicode true
; The program is 64-bit, and so is the installer: it writes the 64-bit view
; of the registry and Program Files, and runs where the program runs.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "varnolink"
!define PUBLISHER "Varnolink developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\varnolink"
!define SHORTCUT "$SMPROGRAMS\varnolink.lnk"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A second installation goes where the first one is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Varnolink"
VIAddVersionKey /LANG=1033 "FileDescription" "varnolink Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; No "run now" box on the last page: the program would run with the
; installer's administrator rights, and its log in that account's folder.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The font link of one face to the Ming face, as a multi-string
; "uming.ttc,AR PL UMing TW".
!define SYSTEM_LINK "Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink"
!macro LinkFace FACE
  WriteRegMultiStr /REGEDIT5 HKLM "${SYSTEM_LINK}" "${FACE}" 75,00,6d,00,69,00,6e,00,67,00,2e,00,74,00,74,00,63,00,2c,00,41,00,52,00,20,00,50,00,4c,00,20,00,55,00,4d,00,69,00,6e,00,67,00,20,00,54,00,57,00,00,00,00,00
!macroend

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "varnolink"
  SetOutPath "$INSTDIR"
  File "/oname=varnolink.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; For every user, in the Start menu's own list: an operator looks for the
  ; program by its name.
  CreateShortcut "${SHORTCUT}" "$INSTDIR\varnolink.exe" "" "$INSTDIR\varnolink.exe" 0 \
      SW_SHOWNORMAL "" "Serial-line test terminal"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\varnolink.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; Under Wine (which keeps HKLM\Software\Wine), its own user-interface
  ; faces have no Chinese glyphs: the Chinese prompts, the About item and
  ; the About box's caption would show as boxes. Linked to the free Ming
  ; face (uming.ttc, "AR PL UMing TW", from the host), they show it. A
  ; Windows PC has its own links and is left as it is.
  ClearErrors
  EnumRegKey $0 HKLM "Software\Wine" 0
  ${IfNot} ${Errors}
    !insertmacro LinkFace "Tahoma"
    !insertmacro LinkFace "MS Shell Dlg"
    !insertmacro LinkFace "MS Shell Dlg 2"
    !insertmacro LinkFace "Microsoft Sans Serif"
    !insertmacro LinkFace "Segoe UI"
  ${EndIf}
SectionEnd

; The capture log in each user's %LOCALAPPDATA%\varnolink stays: it is the
; operator's data, not part of the installation.
Section "Uninstall"
  ; Windows keeps a running program's file: the operator closes it first.
  retry:
  Delete "$INSTDIR\varnolink.exe"
  ${If} ${FileExists} "$INSTDIR\varnolink.exe"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "varnolink is still running. Close it, then choose Retry." \
        /SD IDCANCEL IDRETRY retry
    Abort "varnolink.exe is in use."
  ${EndIf}
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
