// Views are created by class name, as the child frame's layouts name them.
// A subsystem registers each of its view classes; a name nobody registered
// yet gets an empty placeholder view that carries the name, so every screen
// can be laid out before all its views exist.
#pragma once

#include <functional>

#include "ui/shell/View.h"

using ViewCreator = std::function<CView*(CKarveloUIDoc* document, QWidget* parent)>;

// Registers the creator of a view class; a later registration replaces an
// earlier one.
void RegisterViewClass(const char* className, ViewCreator creator);
// Creates a view of that class (or its placeholder); null for an empty name.
CView* CreateViewByClassName(const char* className, CKarveloUIDoc* document, QWidget* parent);
// True for a placeholder view.
bool IsPlaceholderView(const CView* view);

// Registers `Class` (constructible from document and parent) under its name
// when the translation unit is linked.
#define KARVELO_REGISTER_VIEW(Class)                                                                       \
    static const bool kRegistered##Class = [] {                                                            \
        RegisterViewClass(#Class, [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new Class(d, p); }); \
        return true;                                                                                       \
    }()
