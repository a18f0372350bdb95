/* Containers as the tests of the lists use them: object windows without a face, and their
 * records in item order. */
#ifndef TESTS_KIT_CONTAINERS_H
#define TESTS_KIT_CONTAINERS_H

#include "pm/os2.h"

#include <vector>

namespace testkit {

/* A container object window (no face), as the lists' fills and workers are given one; the
 * message list's selection style unless another is asked for. A failure is a test failure
 * and gives 0. */
HWND ObjectContainer(ULONG id, ULONG style = CCS_EXTENDSEL | CCS_MINIRECORDCORE);

/* The container's records in item order, filtered ones included, as records of type T. */
template <class T = MINIRECORDCORE> std::vector<T *> ContainerRecords(HWND cnr)
{
    std::vector<T *> v;
    for (auto r = static_cast<T *>(PVOIDFROMMR(
             WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
         r != nullptr; r = static_cast<T *>(PVOIDFROMMR(WinSendMsg(
                           cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
        v.push_back(r);
    return v;
}

} // namespace testkit

#endif
