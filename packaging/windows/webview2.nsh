; Whether the WebView2 runtime that halvorin-manager.exe needs is there, found the way the
; program finds it: a fixed-version runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, or the
; registration of the installed runtime for the machine or the user (32-bit registry view).

!define WEBVIEW2_KEY "SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

; Pushes 1 when a WebView2 runtime is registered (or a fixed-version one named), else 0.
Function HasWebView2Runtime
  ReadEnvStr $0 "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"
  ${If} $0 != ""
    Push 1
    Return
  ${EndIf}
  SetRegView 32
  ReadRegStr $0 HKLM "${WEBVIEW2_KEY}" "EBWebView"
  ${If} $0 == ""
    ReadRegStr $0 HKCU "${WEBVIEW2_KEY}" "EBWebView"
  ${EndIf}
  SetRegView lastused
  ${If} $0 == ""
    Push 0
  ${Else}
    Push 1
  ${EndIf}
FunctionEnd
