// The template folder: "info.xml" describing every template, page and region
// of a subject, and beside it one image file per page ("1.jpg", "2.tif", ...
// counted across the templates). The same files come from the marking
// platform, so reading takes elements and attributes by position and refuses
// what could not have been written (missing attributes, unsafe image names,
// links outside the template, counts that do not match the contents).
#pragma once

#include <tinyxml2.h>

#include "afx/cstring.h"
#include "ui/template/TemplateMessages.h"

class CCourse;
class CElement;

// Writes the folder (created when missing): the page images copied under
// their new names, then info.xml. 1 on success, 0 on failure (message 61302
// when an image cannot be copied, 39564 when info.xml cannot be written; a
// good info.xml already there stays as it was). With setPath 1 the subject's
// template path becomes the info.xml path. Run PrepareTemplateLumps first.
int ExportTemplateXml(CCourse* course, CString folder, int setPath, CTemplateMessages* messages = nullptr);

// Appends one "Lump" element per child region of the page or region, with
// its 28 attributes and its own children. 0 for a null argument, else 1.
int WriteLumpXml(tinyxml2::XMLElement* parent, CElement* node);

// Reads info.xml into new templates, pages and regions appended to the
// subject (which must hold no templates), loads each page image as a
// CxImage handle on its page (free them with ReleaseTemplateImages), and
// prepares the templates. 1 on success; 0 on failure, with the subject left
// as it was and the reason in `messages` (61256 when there is no file).
int ImportTemplateXml(CCourse* course, CString path, CTemplateMessages* messages = nullptr);

// Makes one region from a "Lump" element and its nested elements and
// appends it to parent. 0 for a null argument or an element with fewer than
// the 28 attributes (nothing appended then), or when a nested element is
// refused; else 1.
int ReadLumpXml(CElement* parent, const tinyxml2::XMLElement* element);

// Frees the page image handles that ImportTemplateXml loaded under the node
// (a subject, a template or a page) and clears them.
void ReleaseTemplateImages(CElement* node);
