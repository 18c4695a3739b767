// docs/openapi.json: valid OpenAPI 3.1, and sound where the OpenAPI schema does not look (the
// Schema Objects themselves, path parameters, operation ids).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { Validator } from '@seriousme/openapi-schema-validator';
import Ajv2020 from 'ajv/dist/2020.js';

const documentPath = new URL('../../docs/openapi.json', import.meta.url);
const text = readFileSync(documentPath, 'utf8');
const document = JSON.parse(text);
const methods = ['get', 'put', 'post', 'delete', 'options', 'head', 'patch', 'trace'];

function operations() {
  const found = [];
  for (const [path, item] of Object.entries(document.paths)) {
    for (const method of methods) {
      if (item[method]) found.push({ path, method, operation: item[method], item });
    }
  }
  return found;
}

// "#/components/parameters/X" -> that object; anything else as it is.
function resolved(value) {
  if (!value?.$ref) return value;
  const found = value.$ref
    .slice(2)
    .split('/')
    .reduce((node, key) => node?.[key], document);
  assert.ok(found, `unresolved ${value.$ref}`);
  return found;
}

function pathParameters(entry) {
  return [...(entry.item.parameters ?? []), ...(entry.operation.parameters ?? [])]
    .map(resolved)
    .filter((parameter) => parameter.in === 'path')
    .map((parameter) => parameter.name);
}

test('the document matches the OpenAPI 3.1 schema and its references resolve', async () => {
  const validator = new Validator();
  const result = await validator.validate(structuredClone(document));
  assert.equal(validator.version, '3.1');
  assert.ok(result.valid, `docs/openapi.json is not valid OpenAPI 3.1:\n${JSON.stringify(result.errors, null, 2)}`);
});

test('every Schema Object is a valid JSON Schema 2020-12 schema', () => {
  // Component schemas get ids of their own, so a $ref to one compiles like any other.
  const toId = (node) => {
    if (Array.isArray(node)) return node.map(toId);
    if (node === null || typeof node !== 'object') return node;
    const out = {};
    for (const [key, value] of Object.entries(node)) {
      out[key] =
        key === '$ref' && typeof value === 'string' && value.startsWith('#/components/schemas/')
          ? `urn:corvane:${value.slice('#/components/schemas/'.length)}`
          : toId(value);
    }
    return out;
  };
  const ajv = new Ajv2020({ strict: false, validateFormats: false });
  const problems = [];
  for (const [name, schema] of Object.entries(document.components.schemas)) {
    try {
      ajv.addSchema({ ...toId(schema), $id: `urn:corvane:${name}` });
    } catch (error) {
      problems.push(`components.schemas.${name}: ${error.message}`);
    }
  }
  const compile = (where, schema) => {
    try {
      ajv.compile(toId(schema));
    } catch (error) {
      problems.push(`${where}: ${error.message}`);
    }
  };
  for (const name of Object.keys(document.components.schemas)) {
    compile(`components.schemas.${name}`, { $ref: `urn:corvane:${name}` });
  }
  const walk = (where, node) => {
    if (node === null || typeof node !== 'object') return;
    for (const [key, value] of Object.entries(node)) {
      if (key === 'schema' && value && typeof value === 'object') compile(`${where}.schema`, value);
      else walk(`${where}.${key}`, value);
    }
  };
  walk('paths', document.paths);
  walk('components.parameters', document.components.parameters);
  walk('components.responses', document.components.responses);
  walk('components.headers', document.components.headers);
  assert.deepEqual(problems, []);
});

test('operation ids are unique and path parameters match their templates', () => {
  const seen = new Map();
  const problems = [];
  for (const entry of operations()) {
    const where = `${entry.method.toUpperCase()} ${entry.path}`;
    const id = entry.operation.operationId;
    if (!id) problems.push(`${where}: no operationId`);
    else if (seen.has(id)) problems.push(`${where}: operationId ${id} also on ${seen.get(id)}`);
    else seen.set(id, where);

    const inTemplate = [...entry.path.matchAll(/\{([^}]+)\}/g)].map((match) => match[1]).sort();
    const declared = pathParameters(entry).sort();
    if (JSON.stringify(inTemplate) !== JSON.stringify(declared)) {
      problems.push(`${where}: template has {${inTemplate.join(', ')}}, parameters declare {${declared.join(', ')}}`);
    }
    if (!Array.isArray(entry.operation.security)) problems.push(`${where}: no security`);
  }
  assert.deepEqual(problems, []);
});
