// wpg2meta: WPG 2.0 to placeable Windows metafile.  The hooks, the record
// loop, the pen and brush attributes and the pass-through of a WPG 2.0 file
// that only wraps a metafile.
#include <algorithm>
#include <cstring>

#include "filter_entry.h"
#include "wpg2_import.h"

ByteSource gWpg2Input;
Wpg2Import gWpg2;
MetaWriter gMeta;

namespace {

void BeginConversion() {
  gWpg2Input = ByteSource{};
  gWpg2 = Wpg2Import{};
  gMeta = MetaWriter{};
}

void OpenInput(HGLOBAL input, const int32_t *) {
  gWpg2Input.Open(input, ByteSource::AtBufferStart);
  uint8_t prefix[wpg2::kTestedPrefixBytes];
  // A file too short for the prefix is not one this filter takes.
  for (uint8_t &b : prefix) {
    const int c = gWpg2Input.TryReadByte();
    if (c < 0) ThrowError(kBadHeader);
    b = static_cast<uint8_t>(c);
  }
  if (!wpg2::PrefixAccepted(prefix)) ThrowError(kBadHeader);
  const uint32_t first = wpg2::FirstRecordOffset(prefix);
  if (first > static_cast<uint32_t>(INT32_MAX)) ThrowError(kBadHeader);
  gWpg2Input.InputSeek(static_cast<int32_t>(first));
}

void OpenOutput(HGLOBAL output, const int32_t *) { MetaBeginOutput(gMeta, output, MetaVariant::kWpg, MetaFrame{}, 1200); }

Wpg2Colour ReadColour() {
  Wpg2Colour c;
  c.red = static_cast<uint8_t>(gWpg2Input.ReadByte());
  c.green = static_cast<uint8_t>(gWpg2Input.ReadByte());
  c.blue = static_cast<uint8_t>(gWpg2Input.ReadByte());
  gWpg2Input.ReadByte();  // alpha
  return c;
}

// The high byte of each 16-bit component.
Wpg2Colour ReadDpColour() {
  Wpg2Colour c;
  c.red = static_cast<uint8_t>(static_cast<uint16_t>(gWpg2Input.ReadWord()) >> 8);
  c.green = static_cast<uint8_t>(static_cast<uint16_t>(gWpg2Input.ReadWord()) >> 8);
  c.blue = static_cast<uint8_t>(static_cast<uint16_t>(gWpg2Input.ReadWord()) >> 8);
  gWpg2Input.ReadWord();
  return c;
}

void StartRecord() {
  Wpg2Import &s = gWpg2;
  s.unitsPerInch = static_cast<uint16_t>(gWpg2Input.ReadWord());
  gWpg2Input.ReadWord();  // vertical units
  s.precision = static_cast<uint8_t>(gWpg2Input.ReadByte());
  s.boxLeft = ReadCoordinate();
  s.boxBottom = ReadCoordinate();
  s.boxRight = ReadCoordinate();
  s.boxTop = ReadCoordinate();
  // The second box (written the same) is read and not used.
  for (int i = 0; i < 4; ++i) ReadCoordinate();
  MetaSetWindowOrg(gMeta, static_cast<int16_t>(-s.boxTop), s.boxLeft);
  MetaSetWindowExt(gMeta, static_cast<int16_t>(s.boxTop - s.boxBottom), static_cast<int16_t>(s.boxRight - s.boxLeft));
  gMeta.frame = MetaFrame{s.boxLeft, static_cast<int16_t>(-s.boxTop), s.boxRight, static_cast<int16_t>(-s.boxBottom)};
  // The header's units must be a positive 16-bit number; a start record
  // that gives none is taken at the format's usual 1200 to the inch.
  gMeta.unitsPerInch = (s.unitsPerInch == 0 || s.unitsPerInch > 32767) ? int16_t{1200}
                                                                        : static_cast<int16_t>(s.unitsPerInch);
}

// The brush colour record names a gradient kind (0: none) and, for a
// gradient, how many colours follow.  The first colour is also the flat
// brush, for what no gradient paints.
void BrushForeColour(bool dp, int64_t end) {
  Wpg2Gradient &g = gWpg2.gradient;
  const int kind = gWpg2Input.ReadByte();
  const uint16_t count = kind != 0 ? static_cast<uint16_t>(gWpg2Input.ReadWord()) : uint16_t{1};
  gWpg2.brushColour = dp ? ReadDpColour() : ReadColour();
  g.kind = static_cast<uint8_t>(kind);  // 0 is Wpg2Gradient::kNone
  g.count = 1;
  g.colour[0] = gWpg2.brushColour;
  const int colourBytes = dp ? 8 : 4;
  while (g.count < count && g.count < Wpg2Gradient::kMostColours &&
         gWpg2Input.InputPosition() + colourBytes <= end)
    g.colour[g.count++] = dp ? ReadDpColour() : ReadColour();
  SwapBrush();
}

// The angle (16.16 degrees) and the reference point of the gradient.
void BrushGradient() {
  Wpg2Gradient &g = gWpg2.gradient;
  g.angle = wpg2::ReadFixed(gWpg2Input);
  g.xref = static_cast<uint16_t>(gWpg2Input.ReadWord());
  g.yref = static_cast<uint16_t>(gWpg2Input.ReadWord());
}

void ObjectCapsule(const wpg2::RecordHead &head) {
  gWpg2.embeddedMetafile = false;
  if (head.extension != 1) return;
  wpg2::ReadObjectHeader(gWpg2Input);
  for (int i = 0; i < 4; ++i) ReadCoordinate();
  const uint16_t items = static_cast<uint16_t>(gWpg2Input.ReadWord());
  int firstType = -1;
  for (uint32_t i = 0; i < items; ++i) {
    const int type = gWpg2Input.ReadByte();
    if (i == 0) firstType = type;
    gWpg2Input.Skip(3 + 4);
  }
  gWpg2.embeddedMetafile = items == 1 && firstType == wpg2::kCapsuleMetafileItem;
}

// The embedded metafile becomes the whole output: everything written so far
// is thrown away (the file is emptied, so nothing of it trails behind the
// metafile), the object's bytes are copied as they stand, and the output is
// closed and handed over.
void PassThrough(int64_t end) {
  const uint16_t skip = static_cast<uint16_t>(gWpg2Input.ReadWord());
  gWpg2Input.Skip(skip);
  MetaRestartOutput(gMeta);
  uint8_t chunk[4096];
  for (int64_t left = end - gWpg2Input.InputPosition(); left > 0;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, sizeof chunk));
    gWpg2Input.ReadBytes(chunk, static_cast<size_t>(n));
    MetaPutBytes(gMeta, chunk, n);
    left -= n;
  }
  MetaDetachOutput(gMeta);
}

// Goes on at the record's declared end, whatever its handler read; a
// handler that read past a record which claimed too little goes back.
void MoveTo(int64_t end) {
  const int64_t here = gWpg2Input.InputPosition();
  if (here < end)
    gWpg2Input.Skip(end - here);
  else if (here > end)
    gWpg2Input.InputSeek(static_cast<int32_t>(end));
}

// A record's extension counts the records of its group, which follow it;
// a group inside a group counts as one record of the outer one.  A
// compound polygon's group is its outlines, placed by its transform; the
// groups of other records (a text line's data, the start record's
// settings) only count, so that their records are not taken for the
// compound's.  Nesting deeper than the state keeps goes on in the deepest
// group kept.
void BeginGroup(uint32_t records, bool compound, const wpg2::ObjectHeader &header) {
  Wpg2Import &s = gWpg2;
  if (records == 0) return;
  if (s.groupDepth == Wpg2Import::kGroupDepth) {
    s.groups[s.groupDepth - 1].recordsLeft += records;
    return;
  }
  const wpg2::Transform own = compound ? header.Matrix() : wpg2::Transform{};
  Wpg2Import::Group &g = s.groups[s.groupDepth];
  g.transform = s.groupDepth > 0 ? own.Then(s.groups[s.groupDepth - 1].transform) : own;
  g.recordsLeft = records;
  g.compound = compound;
  g.flags = header.flags;
  g.outlines.clear();
  g.points = 0;
  ++s.groupDepth;
}

void EndGroups() {
  Wpg2Import &s = gWpg2;
  while (s.groupDepth > 0 && s.groups[s.groupDepth - 1].recordsLeft == 0) {
    Wpg2Import::Group &g = s.groups[--s.groupDepth];
    if (g.compound) DrawCompound(g.flags, g.outlines);
    g.outlines = {};
  }
}

// The pen and brush of a compound polygon are those it starts with: the
// attribute records inside its group are not its own (libwpg, and so
// LibreOffice, pass over them too).
bool InCompound() { return CompoundOutlines() != nullptr; }

bool HandleRecord(const wpg2::RecordHead &head, int64_t end);
void Attribute(const wpg2::RecordHead &head, int64_t end);

bool ProcessNextRecord(int32_t) {
  const wpg2::RecordHead head = wpg2::ReadRecordHead(gWpg2Input);
  const int64_t end = gWpg2Input.InputPosition() + int64_t{head.length};
  if (end > INT32_MAX) ThrowError(kEndOfFile);
  Wpg2Import &s = gWpg2;
  if (s.groupDepth > 0) --s.groups[s.groupDepth - 1].recordsLeft;
  s.compoundHeader = wpg2::ObjectHeader{};
  const bool finished = HandleRecord(head, end);
  EndGroups();
  // A bitmap reads the records of its own group itself.
  const bool compound = head.type == wpg2::record::kCompoundPolygon;
  if (!finished && head.type != wpg2::record::kBitmap) BeginGroup(head.extension, compound, s.compoundHeader);
  return finished;
}

bool HandleRecord(const wpg2::RecordHead &head, int64_t end) {
  Wpg2Import &s = gWpg2;
  using namespace wpg2::record;
  switch (head.type) {
    case kStart: StartRecord(); break;
    case kEnd:
      // A compound the file ends inside is drawn as far as it came.
      for (Wpg2Import::Group &g : s.groups) g.recordsLeft = 0;
      EndGroups();
      return true;
    case kColourPalette: ReadPalette(false, s.palette); break;
    case kDpColourPalette: ReadPalette(true, s.palette); break;
    case kEmbeddedObject:
      if (s.embeddedMetafile) {
        PassThrough(end);
        return true;
      }
      break;
    case kPolyline: DrawPolyline(end); break;
    case kPolycurve: DrawPolycurve(end); break;
    case kRectangle: DrawRectangle(); break;
    case kArc: DrawArc(); break;
    case kCompoundPolygon: s.compoundHeader = wpg2::ReadObjectHeader(gWpg2Input); break;
    case kBitmap: DrawBitmap(end); return false;
    case kTextLine: TextLine(); break;
    case kTextData: DrawText(end); break;
    case kObjectCapsule: ObjectCapsule(head); break;
    case kPenForeColour:
    case kDpPenForeColour:
    case kPenBackColour:
    case kDpPenBackColour:
    case kPenStyle:
    case kPenPattern:
    case kPenSize:
    case kDpPenSize:
    case kBrushForeColour:
    case kDpBrushForeColour:
    case kBrushBackColour:
    case kDpBrushBackColour:
    case kBrushGradient:
    case kDpBrushGradient:
    case wpg2::record::kBrushPattern:
      if (!InCompound()) Attribute(head, end);
      break;
    default: break;
  }
  MoveTo(end);
  return false;
}

void Attribute(const wpg2::RecordHead &head, int64_t end) {
  Wpg2Import &s = gWpg2;
  using namespace wpg2::record;
  const bool preambleBrush = head.recordClass == wpg2::kClassBrushPreamble;
  switch (head.type) {
    case kPenForeColour: s.penColour = ReadColour(); SwapPen(); break;
    case kDpPenForeColour: s.penColour = ReadDpColour(); SwapPen(); break;
    case kPenBackColour: s.penBackColour = ReadColour(); break;
    case kDpPenBackColour: s.penBackColour = ReadDpColour(); break;
    case kPenStyle: s.penStyle = gWpg2Input.ReadWord(); SwapPen(); break;
    case kPenPattern: s.penPattern = gWpg2Input.ReadWord(); break;
    case kPenSize:
      s.penWidth = gWpg2Input.ReadWord();
      s.penHeight = gWpg2Input.ReadWord();
      SwapPen();
      break;
    case kDpPenSize:
      s.penWidth = static_cast<int16_t>(wpg2::ReadFixed(gWpg2Input));
      s.penHeight = static_cast<int16_t>(wpg2::ReadFixed(gWpg2Input));
      SwapPen();
      break;
    case kBrushForeColour:
    case kDpBrushForeColour:
      if (!preambleBrush) BrushForeColour(head.type == kDpBrushForeColour, end);
      break;
    case kBrushBackColour:
      if (!preambleBrush) s.brushBackColour = ReadColour();
      break;
    case kDpBrushBackColour:
      if (!preambleBrush) s.brushBackColour = ReadDpColour();
      break;
    case kBrushGradient:
    case kDpBrushGradient:
      if (!preambleBrush) BrushGradient();
      break;
    case wpg2::record::kBrushPattern:
      if (!preambleBrush) {
        s.brushPattern = gWpg2Input.ReadWord();
        SwapBrush();
      }
      break;
    default: break;
  }
}

void FreeRows() {
  if (gWpg2.rowBlock != 0) BlockFree(gWpg2.rowBlock);
  if (gWpg2.textBlock != 0) BlockFree(gWpg2.textBlock);
  gWpg2.rowBlock = gWpg2.textBlock = 0;
  for (Wpg2Import::Group &g : gWpg2.groups) g.outlines = {};
}

void FinishOutput(int16_t result) {
  FreeRows();
  MetaEndOutput(gMeta, result);
}

void ReleaseInput() { FreeRows(); }

}  // namespace

void ReadPalette(bool dp, uint8_t palette[256][3]) {
  gWpg2Input.ReadWord();  // first index
  const uint16_t count = static_cast<uint16_t>(gWpg2Input.ReadWord());
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    const Wpg2Colour c = dp ? ReadDpColour() : ReadColour();
    palette[i][0] = c.red;
    palette[i][1] = c.green;
    palette[i][2] = c.blue;
  }
  // Entries past 256 are left to the move to the record's end.
}

void SwapPen() {
  const Wpg2Import &s = gWpg2;
  int16_t style;
  switch (s.penStyle) {
    case kNoFrame: style = kPenNull; break;
    case 4: case 5: case 6: case 7: style = 2; break;
    case 8: style = 3; break;
    case 9: case 10: style = 4; break;
    case 1: case 2: case 3: case 11: case 12: case 13: case 14: case 15: style = 1; break;
    default: style = kPenSolid; break;  // 0, below −1, above 15
  }
  gMeta.pen = MetaPen{style, s.penWidth, s.penHeight, s.penColour.Ref()};
  MetaSwapPen(gMeta);
}

void SwapBrush() {
  const int16_t pattern = gWpg2.brushPattern;
  MetaBrush b{kBrushSolid, gWpg2.brushColour.Ref(), 0};
  auto hatched = [&b](int16_t hatch) {
    b.style = 2;
    b.hatch = hatch;
  };
  if (pattern == kNoFill) {
    b.style = kBrushHollow;
  } else if (pattern < -1 || (pattern >= 16 && pattern <= 24)) {
    hatched(5);
  } else if (pattern >= 4 && pattern <= 15) {
    static constexpr int16_t kHatch[12] = {4, 4, 5, 5, 0, 0, 1, 1, 2, 2, 3, 3};
    hatched(kHatch[pattern - 4]);
  }
  gMeta.brush = b;
  MetaSwapBrush(gMeta);
}

const FilterHooks kFilterHooks = {
    BeginConversion, OpenInput,    OpenOutput, ProcessNextRecord, FinishOutput,
    ReleaseInput,    nullptr,      ProgressPolicy{false, true},
};
