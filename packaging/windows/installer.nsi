; The Windows installer of Halvorin Manager, made on Linux by scripts/package-windows with
; makensis -DVERSION=… -DSTAGE=… -DOUTFILE=…: a per-user install that needs no administrator.
; Silent: /S installs; "uninstall.exe /S" removes the program, "/S /REMOVEDATA" the user's
; saved list and web data too.

; A 64-bit installer for a 64-bit program; it also runs where Wine has no 32-bit side.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "webview2.nsh"

!ifndef VERSION
  !error "give -DVERSION=, -DSTAGE= and -DOUTFILE="
!endif
!ifndef STAGE
  !error "give -DVERSION=, -DSTAGE= and -DOUTFILE="
!endif
!ifndef OUTFILE
  !error "give -DVERSION=, -DSTAGE= and -DOUTFILE="
!endif

!define PRODUCT "Halvorin Manager"
!define PUBLISHER "Halvorin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HalvorinManager"
; Where the program keeps its data (connections.json; the web view's profile with the sign-in).
!define ROAMING_DATA "$APPDATA\${PRODUCT}"
!define LOCAL_DATA "$LOCALAPPDATA\${PRODUCT}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${STAGE}/halvorin-manager.ico"
!define MUI_UNICON "${STAGE}/halvorin-manager.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\halvorin-manager.exe"
!define MUI_UNCOMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; English first: the language of systems that are neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Korean"

LangString WebView2Missing ${LANG_ENGLISH} "${PRODUCT} shows its window through the Microsoft Edge WebView2 runtime, which this computer does not have yet.$\r$\n$\r$\nOpen Microsoft's download page now? Get the $\"Evergreen Bootstrapper$\" there and install it, then start ${PRODUCT}.$\r$\n${WEBVIEW2_DOWNLOAD}"
LangString WebView2Missing ${LANG_KOREAN} "${PRODUCT}의 화면을 표시하려면 Microsoft Edge WebView2 런타임이 필요한데, 이 컴퓨터에는 아직 없습니다.$\r$\n$\r$\n지금 Microsoft의 다운로드 페이지를 열까요? 그곳에서 $\"Evergreen 부트스트래퍼$\"를 내려받아 설치한 뒤 ${PRODUCT}를 실행하세요.$\r$\n${WEBVIEW2_DOWNLOAD}"
LangString DataSection ${LANG_ENGLISH} "My saved PC list, settings and sign-in"
LangString DataSection ${LANG_KOREAN} "저장된 PC 목록, 설정과 로그인 정보"

Function .onInit
  SetShellVarContext current
FunctionEnd

Section "-Program"
  SetOutPath "$INSTDIR"
  File "${STAGE}/halvorin-manager.exe"
  File "${STAGE}/halvorin-cli.exe"
  File "${STAGE}/libcsv.dll"
  File "${STAGE}/libcsv-COPYING.txt"
  File "${STAGE}/halvorin-manager.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\halvorin-manager.exe" "" \
    "$INSTDIR\halvorin-manager.ico"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvorin-manager.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The program cannot show its window without the runtime; it says so itself at every start,
; and the installer says so once, before the finish page offers to start it, with the way to
; get it. Silent installs only install.
Section "-WebView2"
  IfSilent done
  Call HasWebView2Runtime
  Pop $0
  ${If} $0 == 0
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2Missing)" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  ${EndIf}
  done:
SectionEnd

Section "-un.Program"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\halvorin-manager.exe"
  Delete "$INSTDIR\halvorin-cli.exe"
  Delete "$INSTDIR\libcsv.dll"
  Delete "$INSTDIR\libcsv-COPYING.txt"
  Delete "$INSTDIR\halvorin-manager.ico"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the operator may have chosen a folder that holds other files.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(DataSection)" UnData
  RMDir /r "${ROAMING_DATA}"
  RMDir /r "${LOCAL_DATA}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnData}
  ${EndIf}
FunctionEnd
