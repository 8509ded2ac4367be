import { HANDLE_PX, HANDLES, grow, handlePoints, type ViewBox } from './gesture';

/** The selected record's dashed frame (`box`, grown 3 px around its bounds) and its eight resize handles. */
export function SelectionFrame({ box, handles }: { box: ViewBox; handles: boolean }) {
  return (
    <g className="cm-selection" data-testid="comment-selection">
      <rect x={box.left} y={box.top} width={box.right - box.left} height={box.bottom - box.top} fill="none" strokeDasharray="4 3" />
      {handles &&
        HANDLES.map((h) => {
          const [hx, hy] = handlePoints(grow(box, -3))[h];
          return <rect key={h} className="cm-handle" data-handle={h} x={hx - HANDLE_PX / 2} y={hy - HANDLE_PX / 2} width={HANDLE_PX} height={HANDLE_PX} />;
        })}
    </g>
  );
}
