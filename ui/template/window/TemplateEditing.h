// The template editing commands without their windows: the region tools'
// settings, laying out bubbles, labelling the rubber band, saving and
// deleting a region, rebuilding the recognition dataset and the exam's
// image-store folder. Each returns 0 on success or the string id of the
// message the screen shows (-1: stop without a message).
#pragma once

#include <functional>

#include "afx/cstring.h"
#include "ui/template/TempletDataset.h"

class CCanvasModel;
class CCourse;
class CExamination;
class CLump;
class CTemplateEditorState;

// Where the subject template folders of an exam lie: empty for an empty cut
// path; the cut path, "exam/exam_pic/" and the alias, with a separator
// between cut path and "exam" unless the cut path already ends in one (a
// drive root). Empty for a null exam or an alias that is not a safe folder
// name.
CString ImageStoreFolder(CExamination* exam);

// A region tool: the command that picks it, the region kind it draws, the
// property panel slot (-1: by kind) and the status string.
struct CRegionTool {
    unsigned command;
    int kind;
    int slot;
    int statusString;
};
// The tool of a command; null for other commands.
const CRegionTool* FindRegionTool(unsigned command);
// Resets the pending region settings for the tool, then sets the tool's own.
void ApplyRegionToolSettings(const CRegionTool& tool, CTemplateEditorState& state);

// The property panel slot of a region kind (-1 none) and whether the array
// and bubble buttons are enabled with it.
struct CPanelChoice {
    int slot;
    bool arrayEnabled;
};
CPanelChoice PanelForKind(int kind);

// The anchor code the labelling uses for an anchor kind; -1 for other kinds.
int LandmarkCodeForKind(int kind);

// Labels the rubber band by the canvas's tool (anchors, absent and
// violation tags, A/B tag) into the pending region. 61405 no band, 61294 no
// dataset, 61216 labelling failed (relabelPending set, band kept).
int LabelBand(CTemplateEditorState& state, CCanvasModel& canvas, CTempletDataset* dataset);

// Command 32935.
int LayOutBubbles(CTemplateEditorState& state, CCanvasModel& canvas, CTempletDataset* dataset);

// Command 32893. `insert` puts the region into the page and the tree (the
// tree panel's InsertLump) and returns its position or a negative value.
// On any failure after the region was taken it goes back to the canvas as
// the pending region, and no chain link is made.
using InsertLumpFn = std::function<int(CLump*)>;
int SaveRegion(CExamination* exam, CTemplateEditorState& state, CCanvasModel& canvas,
               const InsertLumpFn& insert);

// The recognition dataset of the main frame, with its ownership.
struct CDatasetSlot {
    TempletDatasetPtr dataset;
};
// Builds a new dataset of the subject; on success it replaces the slot's,
// on failure (the message id is returned) the slot keeps the previous one.
int RebuildTempletDataset(CDatasetSlot& slot, CCourse* course, const CString& root,
                          CTemplateMessages* messages = nullptr);

// Command 32906 on the selected region. `removeTreeItem` runs before the
// region is freed; `rebuild` rebuilds the dataset and returns 0 or a
// message id (61329 is shown for any failure).
int DeleteRegion(CTemplateEditorState& state, CCanvasModel& canvas,
                 const std::function<void(CLump*)>& removeTreeItem, const std::function<int()>& rebuild);

// Command 32958: the pending region and the outlines go, bubble mode ends.
void ClearCanvasWork(CCanvasModel& canvas);
