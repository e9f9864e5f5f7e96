#pragma once

#include <QObject>
#include <QWebEnginePage>
#include <QWebEngineView>

// A view is taken apart page first, so the page never outlives its profile half-attached; the
// holder's pointer is cleared before anything is deleted, so no late signal finds it.
// ViewRef is the holder's pointer to the view (a plain or a guarded pointer).
template <typename ViewRef> void DisposeWebView(ViewRef& view, const QObject* holder)
{
    if (!view)
        return;
    QWebEngineView* v = view;
    view = nullptr;
    v->disconnect(holder);
    QWebEnginePage* page = v->page();
    v->setPage(nullptr);
    delete page;
    delete v;
}
