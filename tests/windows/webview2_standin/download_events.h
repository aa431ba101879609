/*
 * Carries one download to the shell and the shell's verdict back: the arguments build the
 * operation from the same facts, the shell calls both through their tables, and the outcome is
 * read from the arguments. The operation is counted separately, so a reference the shell took to
 * it outlives the arguments.
 */
#pragma once

#include "com_object.h"
#include "deferral.h"

#include <string>

// A download that the page starts, and the operation behind it.
namespace halvorin::standin {

struct DownloadFacts {
    std::wstring uri;
    std::wstring mime_type;
    std::wstring content_disposition;
    // Where the runtime would save it unless the shell says otherwise.
    std::wstring result_file_path;
};

class DownloadOperation final
    : public ComObject<DownloadOperation, ICoreWebView2DownloadOperation> {
  public:
    static constexpr std::string_view name = "DownloadOperation";
    explicit DownloadOperation(DownloadFacts facts) : m_facts(std::move(facts)) {}
    static bool answers(REFIID iid) { return IsEqualIID(iid, IID_ICoreWebView2DownloadOperation); }
    static void fill(Table& table);

    // Public because the arguments read it: a Cancel on the operation counts as cancelling the
    // download.
    bool cancelled = false;

  private:
    DownloadFacts m_facts;
};

class DownloadStartingArgs final
    : public ComObject<DownloadStartingArgs, ICoreWebView2DownloadStartingEventArgs> {
  public:
    static constexpr std::string_view name = "DownloadStartingEventArgs";
    DownloadStartingArgs(const DownloadFacts& facts, std::shared_ptr<Pending> pending)
        : m_operation(new DownloadOperation(facts)), m_result_file_path(facts.result_file_path),
          m_pending(std::move(pending)) {}
    ~DownloadStartingArgs() { m_operation->release(); }
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2DownloadStartingEventArgs);
    }
    static void fill(Table& table);

    // Either route cancels: after put_Cancel(FALSE) and a Cancel on the operation, m_cancel is 0
    // and the result is still true.
    bool cancelled() const { return m_cancel != FALSE || m_operation->cancelled; }
    bool handled() const { return m_handled != FALSE; }
    const std::wstring& result_file_path() const { return m_result_file_path; }

  private:
    // Owns the reference that `new` left; the destructor gives it back.
    DownloadOperation* m_operation;
    std::wstring m_result_file_path;
    std::shared_ptr<Pending> m_pending;
    BOOL m_cancel = FALSE;
    BOOL m_handled = FALSE;
};

} // namespace halvorin::standin
