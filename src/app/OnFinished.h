#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

// Runs f(future) on guard's thread once the future has finished, unless guard is gone by then.
// The UI thread never waits: the continuation is a queued call, like any other event.
template <typename T, typename F> void onFinished(const QFuture<T>& future, QObject* guard, F&& f)
{
    auto* watcher = new QFutureWatcher<T>(guard);
    QObject::connect(watcher, &QFutureWatcherBase::finished, guard,
                     [watcher, f = std::forward<F>(f)]() mutable {
                         const QFuture<T> done = watcher->future();
                         watcher->deleteLater();
                         f(done);
                     });
    watcher->setFuture(future);
}

// Work on the global pool, then(future) on guard's thread. An exception of the work reaches then
// through the future: future.result() raises a QUnhandledException that holds it (exception()).
template <typename Work, typename Then> void runOnPool(QObject* guard, Work&& work, Then&& then)
{
    onFinished(QtConcurrent::run(std::forward<Work>(work)), guard, std::forward<Then>(then));
}
